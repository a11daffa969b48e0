// The Nanbeige architecture ("nanbeige"): the plain dense decoder run as a
// loop — the whole stack of blocks runs `num_loops` times (or once more
// than `loop_loss_weights` has entries) with the same weights, each pass of
// each block keeping a cache slot of its own (pass-major), the final norm
// after every pass or, with `skip_loop_final_norm`, once at the end. The
// configuration checks itself before the model is built. Tool calls use the
// XML-function dialect; reasoning sits between "<think>" and "</think>".
// Its kvHeads list has one entry per cache slot. Threading and caches as in
// DenseModel.h.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "TextLM/dense/DenseConfiguration.h"
#include "TextLM/dense/DenseLayers.h"
#include "TextLM/dense/DenseModel.h"
#include "ZIZEZUderar/config/LooseValues.h"
#include "ZIZEZUderar/toolcalls/ToolCallFormat.h"
#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

namespace textlm::dense {

struct NanbeigeConfiguration {
  std::int64_t hiddenSize = 0;
  std::int64_t hiddenLayers = 0;
  std::int64_t intermediateSize = 0;
  std::int64_t attentionHeads = 0;
  float rmsNormEps = 0;
  std::int64_t vocabularySize = 0;
  std::int64_t kvHeads = 0;
  std::optional<std::int64_t> headDim;
  std::optional<std::int64_t> maxPositionEmbeddings;
  float ropeTheta = 10000.0f;
  std::optional<zizezuderar::LooseDictionary> ropeScaling;
  bool attentionBias = false;
  bool mlpBias = false;
  bool tieWordEmbeddings = false;
  std::int64_t numLoops = 1;
  std::optional<std::vector<float>> loopLossWeights;
  bool skipLoopFinalNorm = false;
  bool enableDoubleLoopSplit = false;
  bool loopShareKV = false;
  bool enableDepthAttention = false;

  static NanbeigeConfiguration decode(const platform::json::Decoder& in);
  void encode(platform::json::Encoder& out) const;
  /// The record's own check: "rope_scaling" (context
  /// "NanbeigeConfiguration.rope_scaling"), then the unsupported loop
  /// options.
  void validateModelConfiguration() const;
  /// validateModelConfiguration(), then the values no model can be built
  /// from (a negative pass count among them).
  void checkBuildable() const;
  /// One more than `loop_loss_weights` has entries when it has any, else
  /// `num_loops`.
  std::int64_t passCount() const;
  std::int64_t resolvedHeadDim() const { return headDimension(hiddenSize, attentionHeads, headDim); }
};

/// The looped inner model: every pass runs all blocks, block j of pass p
/// with cache slot p × blocks + j.
class NanbeigeModelInner : public DenseInner {
 public:
  NanbeigeModelInner(std::shared_ptr<nd::nn::Embedding> embedding, std::vector<std::shared_ptr<DecoderBlock>> layers,
                     std::shared_ptr<nd::nn::Module> norm, std::int64_t passes, bool skipLoopFinalNorm);
  /// REQUIRES: a cache list, when given, has passes × blocks entries (a
  /// shorter one is refused with std::invalid_argument).
  nd::Array operator()(const nd::Array& ids, zizezuderar::KVCacheArray* cache) const override;

  std::int64_t cacheSlotCount() const noexcept { return passes_ * static_cast<std::int64_t>(layers.size()); }

 private:
  std::int64_t passes_;
  bool skipLoopFinalNorm_;
};

class NanbeigeModel : public DenseModel {
 public:
  explicit NanbeigeModel(const NanbeigeConfiguration& configuration);
  std::string typeName() const override { return "NanbeigeModel"; }

  std::optional<zizezuderar::ToolCallFormat> toolCallFormat() const override {
    return zizezuderar::ToolCallFormat::xmlFunction;
  }
  std::shared_ptr<const zizezuderar::ReasoningConfig> reasoningConfig() const override;
  const NanbeigeConfiguration& configuration() const noexcept { return configuration_; }

 private:
  NanbeigeConfiguration configuration_;
};

}  // namespace textlm::dense
