// The InternLM2 architecture ("internlm2"): pre-norm blocks under its own
// names (tok_embeddings, attention / feed_forward, attention_norm /
// ffn_norm, output); one fused projection `wqkv` holding, per key-value
// head, its query heads, then its key, then its value; a rotary embedding
// with a fixed linear position scale whose base grows once a sequence
// runs past `max_position_embeddings`. Its `rope_scaling` may only be of
// type "linear" or "dynamic". Threading and caches as in DenseModel.h.
#pragma once

#include <cstdint>
#include <optional>

#include "TextLM/dense/DenseLayers.h"
#include "TextLM/dense/DenseModel.h"
#include "ZIZEZUderar/config/LooseValues.h"
#include "array/nn/RoPE.h"
#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

namespace textlm::dense {

struct InternLM2Configuration {
  std::int64_t hiddenSize = 0;
  std::int64_t hiddenLayers = 0;
  std::int64_t intermediateSize = 0;
  std::int64_t attentionHeads = 0;
  float rmsNormEps = 0;
  std::int64_t vocabularySize = 0;
  std::int64_t kvHeads = 0;
  std::int64_t maxPositionEmbeddings = 32768;
  float ropeTheta = 10000.0f;
  bool ropeTraditional = false;
  std::optional<zizezuderar::LooseDictionary> ropeScaling;
  bool tieWordEmbeddings = false;
  bool bias = true;

  /// Checks "rope_scaling" after all keys: it must hold "factor" and
  /// "type", the type being "linear" or "dynamic".
  static InternLM2Configuration decode(const platform::json::Decoder& in);
  void encode(platform::json::Encoder& out) const;
  /// Also refuses a "linear" scaling whose factor is not a number.
  void checkBuildable() const;
  /// The linear position scale: 1 / factor for "linear", else 1.
  float positionScale() const;
};

/// Rotary embedding with a position scale whose base is enlarged to
/// base × (scale × end / max − (scale − 1))^(d / (d − 2)) whenever a call's
/// last position `end` passes `maxPositionEmbeddings` (with per-sequence
/// offsets, the largest decides).
class Internlm2DynamicNTKScalingRoPE : public nd::nn::Module,
                                       public nd::nn::OffsetLayer,
                                       public nd::nn::ArrayOffsetLayer {
 public:
  Internlm2DynamicNTKScalingRoPE(int dims, std::int64_t maxPositionEmbeddings, bool traditional, float base,
                                 float scale);
  std::string typeName() const override { return "Internlm2DynamicNTKScalingRoPE"; }
  nd::Array operator()(const nd::Array& x, std::int64_t offset) const override;
  nd::Array operator()(const nd::Array& x, const nd::Array& offsets) const override;
  /// The base for a call whose positions end at `end`.
  float base(std::int64_t end) const;

 private:
  int dims_;
  std::int64_t maxPositionEmbeddings_;
  bool traditional_;
  float originalBase_;
  float scale_;
};

/// Attention over the interleaved `wqkv` projection, output `wo`.
class Internlm2Attention : public AttentionLayer {
 public:
  Internlm2Attention(const InternLM2Configuration& configuration);
  std::string typeName() const override { return "Internlm2Attention"; }
  nd::Array operator()(const nd::Array& x, const nd::fast::MaskMode& mask,
                       zizezuderar::KVCache* cache) const override;

  nd::nn::ModuleSlot<nd::nn::Linear> wqkv;
  nd::nn::ModuleSlot<nd::nn::Linear> wo;

 private:
  std::int64_t heads_;
  std::int64_t kvHeads_;
  std::int64_t headDim_;
  float scale_;
  zizezuderar::RotaryLayer rope_;
};

class InternLM2Model : public DenseModel {
 public:
  explicit InternLM2Model(const InternLM2Configuration& configuration);
  std::string typeName() const override { return "InternLM2Model"; }

  /// Drops every "attention.rope.inv_freq" tensor and, with tied
  /// embeddings, the "output" head's tensors.
  zizezuderar::WeightDictionary sanitize(const zizezuderar::WeightDictionary& weights) override;
  using DenseModel::sanitize;

 private:
  InternLM2Configuration configuration_;
};

}  // namespace textlm::dense
