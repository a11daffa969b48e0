// The Phi-3 architecture ("phi3"): the plain dense decoder with a fused
// query-key-value projection `qkv_proj`, a fused `gate_up_proj`, no biases,
// and its own rotary set-up over the first `partial_rotary_factor` × head
// width features: plain (optionally with linear position scaling), or the
// long-context SuScaledRoPE driven by per-pair factors when `rope_scaling`
// is of type "su" or "longrope" with both factor arrays. Threading and
// caches as in DenseModel.h.
#pragma once

#include <cstdint>
#include <optional>

#include "TextLM/dense/DenseModel.h"
#include "TextLM/dense/RopeScalingWithFactorArrays.h"
#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

namespace textlm::dense {

struct Phi3Configuration {
  std::int64_t hiddenSize = 0;
  std::int64_t hiddenLayers = 0;
  std::int64_t intermediateSize = 0;
  std::int64_t attentionHeads = 0;
  float rmsNormEps = 0;
  std::int64_t vocabularySize = 0;
  std::int64_t kvHeads = 0;
  float ropeTheta = 10000.0f;
  bool ropeTraditional = false;
  std::optional<RopeScalingWithFactorArrays> ropeScaling;
  float partialRotaryFactor = 1.0f;
  std::int64_t maxPositionEmbeddings = 0;
  std::int64_t originalMaxPositionEmbeddings = 0;
  bool tieWordEmbeddings = false;

  static Phi3Configuration decode(const platform::json::Decoder& in);
  void encode(platform::json::Encoder& out) const;
  /// Also refuses a rotary feature count that is not even and at least 2,
  /// and long-context factor arrays of another length than one per pair.
  void checkBuildable() const;
  std::int64_t headDim() const { return hiddenSize / attentionHeads; }
  std::int64_t rotaryFeatures() const;
  /// Whether the long-context rotary layer is used.
  bool usesSuScaledRope() const;
};

class Phi3Model : public DenseModel {
 public:
  explicit Phi3Model(const Phi3Configuration& configuration);
  std::string typeName() const override { return "Phi3Model"; }

 private:
  Phi3Configuration configuration_;
};

}  // namespace textlm::dense
