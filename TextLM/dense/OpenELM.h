// The OpenELM architecture ("openelm"): layer-wise scaling — every layer
// has its own query heads, key-value heads (a quarter of them) and
// feed-forward width, derived from `model_dim`, `head_dim`,
// `ffn_dim_divisor` and the layer count by two linear ramps; a fused
// `qkv_proj` read per head, optional per-head q/k RMSNorms, a fused gated
// `proj_1` and `proj_2`; fixed RMSNorm epsilon 1e-6 and rotary base 10000;
// the embedding table as output head unless `share_input_output_layers`
// is false. Threading and caches as in DenseModel.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TextLM/dense/DenseModel.h"
#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

namespace textlm::dense {

/// v rounded to a multiple of `divisor` (halves up), at least `minValue`
/// (the divisor when absent), plus one divisor when that fell below 90 % of
/// v. 32-bit float arithmetic.
std::int64_t makeDivisible(float value, std::int64_t divisor, std::optional<float> minValue = std::nullopt);

struct OpenElmConfiguration {
  std::string modelType;
  std::int64_t headDimensions = 0;
  std::int64_t numTransformerLayers = 0;
  std::int64_t modelDim = 0;
  std::int64_t vocabularySize = 0;
  std::int64_t ffnDimDivisor = 0;
  std::vector<std::int64_t> numQueryHeads;
  std::vector<std::int64_t> kvHeads;
  bool ffnWithGlu = true;
  bool normalizeQkProjections = true;
  bool shareInputOutputLayers = true;
  float rmsNormEps = 1e-6f;
  float ropeTheta = 10000.0f;
  bool ropeTraditional = false;
  std::int64_t numGqaGroups = 4;
  /// One feed-forward multiplier per layer once decoded.
  std::vector<float> ffnMultipliers = {0.5f, 4.0f};
  std::vector<float> qkvMultiplier = {0.5f, 1.0f};

  /// Reads the required keys, derives the per-layer lists, then reads the
  /// optional flags. Refuses `head_dim` and `ffn_dim_divisor` below 1 and
  /// a negative layer count (no widths can be derived from them).
  static OpenElmConfiguration decode(const platform::json::Decoder& in);
  void encode(platform::json::Encoder& out) const;
  void checkBuildable() const;
  /// The feed-forward width of layer i.
  std::int64_t feedForwardWidth(std::int64_t layer) const;
};

class OpenELMModel : public DenseModel {
 public:
  explicit OpenELMModel(const OpenElmConfiguration& configuration);
  std::string typeName() const override { return "OpenELMModel"; }

 private:
  OpenElmConfiguration configuration_;
};

}  // namespace textlm::dense
