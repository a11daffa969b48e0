// The Phi architecture ("phi"): parallel blocks under one LayerNorm, biased
// projections everywhere (the attention output is `dense`, the head
// `lm_head` always exists with a bias), partial rotary embedding over the
// first `partial_rotary_factor` × head width features, an ungated fc1 /
// tanh-GELU / fc2 feed-forward and a final `final_layernorm`. Attention runs
// with 32-bit queries. Threading and caches as in DenseModel.h.
#pragma once

#include <cstdint>

#include "TextLM/dense/DenseModel.h"
#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

namespace textlm::dense {

struct PhiConfiguration {
  std::int64_t maxPositionalEmbeddings = 2048;
  std::int64_t vocabularySize = 51200;
  std::int64_t hiddenSize = 2560;
  std::int64_t attentionHeads = 32;
  std::int64_t hiddenLayers = 32;
  std::int64_t kvHeads = 32;
  float partialRotaryFactor = 0.4f;
  std::int64_t intermediateSize = 10240;
  float layerNormEps = 1e-5f;
  float ropeTheta = 10000.0f;

  static PhiConfiguration decode(const platform::json::Decoder& in);
  void encode(platform::json::Encoder& out) const;
  /// Also refuses a width heads do not divide and a rotary feature count
  /// that is not even and at least 2.
  void checkBuildable() const;
  std::int64_t headDim() const { return hiddenSize / attentionHeads; }
  std::int64_t rotaryFeatures() const;
};

class PhiModel : public DenseModel {
 public:
  explicit PhiModel(const PhiConfiguration& configuration);
  std::string typeName() const override { return "PhiModel"; }

 private:
  PhiConfiguration configuration_;
};

}  // namespace textlm::dense
