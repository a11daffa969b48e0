// The scaled rotary position embeddings that model configurations declare.
//
// Each variant works out one frequency array at construction (one 32-bit
// float per rotated channel pair: pair j of the token at position p turns by
// p / freqs[j]) and hands it to the array layer's fast rotary operation at
// every call, from an integer start position or one per sequence. The plain
// embedding is freqs[j] = base^(2j/dims). Frequencies and scales are derived
// state, not parameters: they are never loaded from or saved to weights.
//
//   Llama3RoPE           frequency bands scaled and smoothed (Llama 3)
//   ProportionalRoPE     rotates only the leading part of each half
//   YarnRoPE             YaRN interpolation with an attention scale
//   DynamicNTKAlphaRoPE  a base raised by an NTK alpha
//   SuScaledRoPE         long-context factors with an attention scale
//
// Construction refuses what no layer can be built from (odd or non-positive
// dimensions, a missing dictionary, frequencies or scales that are not
// finite and positive) with ModelFactoryError (invalidConfiguration). A built
// layer is immutable and may be called from any number of threads; a call
// never changes the array passed in.
#pragma once

#include "ZIZEZUderar/config/LooseValues.h"
#include "array/nn/Module.h"
#include "array/nn/RoPE.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace zizezuderar {

class Llama3RoPE final : public nd::nn::Module, public nd::nn::OffsetLayer, public nd::nn::ArrayOffsetLayer {
 public:
  // Reads "factor" (1), "low_freq_factor" (1), "high_freq_factor" (4) and
  // "original_max_position_embeddings" (8192) as numbers; refuses a missing
  // dictionary ("Llama3RoPE requires scaling_config").
  Llama3RoPE(int dims, std::int64_t maxPositionEmbeddings, bool traditional, float base,
             const std::optional<LooseDictionary>& scalingConfig);
  std::string typeName() const override { return "Llama3RoPE"; }

  nd::Array operator()(const nd::Array& x, std::int64_t offset) const override;
  nd::Array operator()(const nd::Array& x, const nd::Array& offsets) const override;

  int dims() const noexcept { return dims_; }
  std::int64_t maxPositionEmbeddings() const noexcept { return maxPositionEmbeddings_; }
  bool traditional() const noexcept { return traditional_; }
  const nd::Array& freqs() const noexcept { return freqs_; }

 private:
  int dims_;
  std::int64_t maxPositionEmbeddings_;
  bool traditional_;
  nd::Array freqs_;
};

class ProportionalRoPE final : public nd::nn::Module, public nd::nn::OffsetLayer, public nd::nn::ArrayOffsetLayer {
 public:
  // Reads "factor" (1) and "partial_rotary_factor" (1) as numbers. The
  // rotated count is 2 × ⌊partial × dims / 2⌋ (toward zero); channels
  // [0, rotated/2) and [dims/2, dims/2 + rotated/2) rotate as one half-split
  // rotation with frequencies factor × base^(2j/dims), the rest pass. A
  // count above dims is refused.
  ProportionalRoPE(int dims, bool traditional, float base, const std::optional<LooseDictionary>& scalingConfig);
  std::string typeName() const override { return "ProportionalRoPE"; }

  nd::Array operator()(const nd::Array& x, std::int64_t offset) const override;
  nd::Array operator()(const nd::Array& x, const nd::Array& offsets) const override;

  int dims() const noexcept { return dims_; }
  bool traditional() const noexcept { return traditional_; }
  int rotatedDims() const noexcept { return rotatedDims_; }
  // Absent when nothing rotates.
  const std::optional<nd::Array>& freqs() const noexcept { return freqs_; }

 private:
  template <class Offset>
  nd::Array apply(const nd::Array& x, const Offset& offset) const;

  int dims_;
  bool traditional_;
  int rotatedDims_;
  std::optional<nd::Array> freqs_;
};

class YarnRoPE final : public nd::nn::Module, public nd::nn::OffsetLayer, public nd::nn::ArrayOffsetLayer {
 public:
  // `maxPositionEmbeddings` is accepted and not used.
  YarnRoPE(int dimensions, bool traditional = false, std::int64_t maxPositionEmbeddings = 2048, float base = 10000,
           float scalingFactor = 1, std::int64_t originalMaxPositionEmbeddings = 4096, float betaFast = 32,
           float betaSlow = 1, float mscale = 1, float mscaleAllDim = 0);
  std::string typeName() const override { return "YarnRoPE"; }

  nd::Array operator()(const nd::Array& x, std::int64_t offset) const override;
  nd::Array operator()(const nd::Array& x, const nd::Array& offsets) const override;

  int dimensions() const noexcept { return dimensions_; }
  bool traditional() const noexcept { return traditional_; }
  // The factor the rotated channels are multiplied by before rotation.
  float mscale() const noexcept { return mscale_; }
  const nd::Array& freqs() const noexcept { return freqs_; }

 private:
  int dimensions_;
  bool traditional_;
  float mscale_;
  nd::Array freqs_;
};

class DynamicNTKAlphaRoPE final : public nd::nn::Module, public nd::nn::OffsetLayer, public nd::nn::ArrayOffsetLayer {
 public:
  // Frequencies scaledBase^(2j/d) with scaledBase = base × alpha^(d/(d−2)).
  DynamicNTKAlphaRoPE(int dimensions, float base = 10000, float scalingAlpha = 1, bool traditional = false);
  std::string typeName() const override { return "DynamicNTKAlphaRoPE"; }

  nd::Array operator()(const nd::Array& x, std::int64_t offset) const override;
  nd::Array operator()(const nd::Array& x, const nd::Array& offsets) const override;

  int dimensions() const noexcept { return dimensions_; }
  bool traditional() const noexcept { return traditional_; }
  const nd::Array& freqs() const noexcept { return freqs_; }

 private:
  int dimensions_;
  bool traditional_;
  nd::Array freqs_;
};

class SuScaledRoPE final : public nd::nn::Module, public nd::nn::OffsetLayer, public nd::nn::ArrayOffsetLayer {
 public:
  // Frequencies longFactor[j] × base^(2j/d) at every position (the short
  // factors and short scale are accepted and not used); `longFactor` holds
  // d/2 values or one for all pairs. The rotated channels are multiplied by
  // `longMScale`, or by sqrt(1 + ln(max/original) / ln(original)) (1 when
  // max < original). Always rotates the two halves.
  SuScaledRoPE(int dimensions, float base = 10000, std::int64_t maxPositionEmbeddings = 131072,
               std::int64_t originalMaxPositionEmbeddings = 4096, std::vector<float> shortFactor = {1.0f},
               std::vector<float> longFactor = {1.0f}, std::optional<float> shortMScale = std::nullopt,
               std::optional<float> longMScale = std::nullopt);
  std::string typeName() const override { return "SuScaledRoPE"; }

  nd::Array operator()(const nd::Array& x, std::int64_t offset) const override;
  nd::Array operator()(const nd::Array& x, const nd::Array& offsets) const override;

  int dimensions() const noexcept { return dimensions_; }
  std::int64_t originalMaxPositionEmbeddings() const noexcept { return originalMaxPositionEmbeddings_; }
  float scale() const noexcept { return scale_; }
  const nd::Array& freqs() const noexcept { return freqs_; }

 private:
  int dimensions_;
  std::int64_t originalMaxPositionEmbeddings_;
  nd::Array freqs_;
  float scale_;
};

// `yarnLinearRampMask`: (i − minVal) / (maxVal − minVal) clipped to [0, 1]
// for i = 0 ..< dim, with maxVal raised by 0.001 when it equals minVal.
std::vector<float> yarnLinearRampMask(float minVal, float maxVal, int dim);

}  // namespace zizezuderar
