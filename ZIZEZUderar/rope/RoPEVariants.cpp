#include "ZIZEZUderar/rope/RoPEVariants.h"

#include "ZIZEZUderar/config/ModelFactoryError.h"
#include "array/Fast.h"
#include "array/Ops.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

namespace zizezuderar {
namespace {

// 2π and π as the single-precision values the frequency formulas use.
const float kTwoPi = std::bit_cast<float>(0x40C90FDAu);
const float kPi = std::bit_cast<float>(0x40490FDAu);

void requireDimensions(const std::string& type, int dims, bool mustBeEven) {
  if (dims < 1) throw ModelFactoryError::invalidSetting(type + " dimensions", "must be positive", dims);
  if (mustBeEven && dims % 2 != 0) throw ModelFactoryError::invalidSetting(type + " dimensions", "must be even", dims);
}

// base^(2j/dims), in single precision.
float plainFrequency(float base, std::int64_t j, int dims) {
  return std::pow(base, static_cast<float>(2 * j) / static_cast<float>(dims));
}

// The frequency array of a layer; every entry must be finite and positive,
// or the layer would rotate by infinite or undefined angles.
nd::Array frequencyArray(const std::string& type, const std::vector<float>& frequencies) {
  for (float frequency : frequencies) {
    if (!std::isfinite(frequency) || frequency <= 0) {
      throw ModelFactoryError::invalidSetting(type + " frequencies", "must be finite and positive", frequency);
    }
  }
  return nd::fromVector(frequencies, {static_cast<std::int64_t>(frequencies.size())});
}

float requireFiniteScale(const std::string& type, float scale) {
  if (!std::isfinite(scale)) throw ModelFactoryError::invalidSetting(type + " scale", "must be finite", scale);
  return scale;
}

float numberOr(const std::optional<LooseDictionary>& dictionary, const std::string& key, float fallback) {
  if (!dictionary) return fallback;
  const auto entry = dictionary->find(key);
  if (entry == dictionary->end()) return fallback;
  return entry->second.asFloat().value_or(fallback);
}

// A new array whose first `dims` channels of the last axis are multiplied by
// `scale`; the input is not changed.
nd::Array scaleLeadingChannels(const nd::Array& x, int dims, float scale) {
  const nd::Array factor = nd::scalar(scale, x.dtype());
  const std::int64_t channels = x.dim(-1);
  if (channels <= dims) return nd::multiply(x, factor);
  return nd::concatenate({nd::multiply(nd::sliceAxis(x, -1, 0, dims), factor), nd::sliceAxis(x, -1, dims, channels)},
                         -1);
}

}  // namespace

std::vector<float> yarnLinearRampMask(float minVal, float maxVal, int dim) {
  if (minVal == maxVal) maxVal += std::bit_cast<float>(0x3A83126Fu);
  std::vector<float> ramp;
  ramp.reserve(static_cast<std::size_t>(std::max(dim, 0)));
  for (int i = 0; i < dim; ++i)
    ramp.push_back(std::clamp((static_cast<float>(i) - minVal) / (maxVal - minVal), 0.0f, 1.0f));
  return ramp;
}

// --- Llama3RoPE ------------------------------------------------------------

Llama3RoPE::Llama3RoPE(int dims, std::int64_t maxPositionEmbeddings, bool traditional, float base,
                       const std::optional<LooseDictionary>& scalingConfig)
    : dims_(dims), maxPositionEmbeddings_(maxPositionEmbeddings), traditional_(traditional) {
  if (!scalingConfig) throw ModelFactoryError::invalidConfiguration("Llama3RoPE requires scaling_config");
  requireDimensions("Llama3RoPE", dims, true);
  const float factor = numberOr(scalingConfig, "factor", 1.0f);
  const float low = numberOr(scalingConfig, "low_freq_factor", 1.0f);
  const float high = numberOr(scalingConfig, "high_freq_factor", 4.0f);
  const float old = numberOr(scalingConfig, "original_max_position_embeddings", 8192.0f);
  const float lowWavelength = old / low;
  const float highWavelength = old / high;

  std::vector<float> frequencies;
  for (std::int64_t j = 0; 2 * j < dims; ++j) {
    const float frequency = plainFrequency(base, j, dims);
    const float wavelength = kTwoPi * frequency;
    const float scaled = wavelength > lowWavelength ? frequency * factor : frequency;
    const bool medium = wavelength > highWavelength && wavelength < lowWavelength;
    const float smooth = (old / wavelength - low) / (high - low);
    frequencies.push_back(medium ? scaled / ((1 - smooth) / factor + smooth) : scaled);
  }
  freqs_ = frequencyArray("Llama3RoPE", frequencies);
}

nd::Array Llama3RoPE::operator()(const nd::Array& x, std::int64_t offset) const {
  return nd::fast::rope(x, dims_, traditional_, std::nullopt, 1.0f, offset, freqs_);
}

nd::Array Llama3RoPE::operator()(const nd::Array& x, const nd::Array& offsets) const {
  return nd::fast::rope(x, dims_, traditional_, std::nullopt, 1.0f, offsets, freqs_);
}

// --- ProportionalRoPE ------------------------------------------------------

ProportionalRoPE::ProportionalRoPE(int dims, bool traditional, float base,
                                   const std::optional<LooseDictionary>& scalingConfig)
    : dims_(dims), traditional_(traditional), rotatedDims_(0) {
  requireDimensions("ProportionalRoPE", dims, false);
  const float factor = numberOr(scalingConfig, "factor", 1.0f);
  const float partial = numberOr(scalingConfig, "partial_rotary_factor", 1.0f);
  const float product = partial * static_cast<float>(dims) * 0.5f;
  if (!std::isfinite(product) || std::fabs(product) >= 9.2e18f) {
    throw ModelFactoryError::invalidSetting("partial_rotary_factor", "must give a finite rotated channel count",
                                            partial);
  }
  const std::int64_t rotated = 2 * static_cast<std::int64_t>(std::trunc(product));
  if (rotated > dims) throw ModelFactoryError::invalidSetting("partial_rotary_factor", "must be at most 1", partial);
  if (rotated <= 0) return;
  rotatedDims_ = static_cast<int>(rotated);
  std::vector<float> frequencies;
  for (std::int64_t j = 0; 2 * j < rotated; ++j) frequencies.push_back(factor * plainFrequency(base, j, dims));
  freqs_ = frequencyArray("ProportionalRoPE", frequencies);
}

template <class Offset>
nd::Array ProportionalRoPE::apply(const nd::Array& x, const Offset& offset) const {
  if (rotatedDims_ <= 0 || !freqs_) return x;
  const std::int64_t channels = x.dim(-1);
  const nd::Array head = channels > dims_ ? nd::sliceAxis(x, -1, 0, dims_) : x;
  const std::int64_t headChannels = head.dim(-1);
  const std::int64_t half = dims_ / 2, rotatedHalf = rotatedDims_ / 2;
  const nd::Array left = nd::sliceAxis(head, -1, 0, half);
  const nd::Array right = nd::sliceAxis(head, -1, half, headChannels);
  const nd::Array rotated = nd::fast::rope(
      nd::concatenate({nd::sliceAxis(left, -1, 0, rotatedHalf), nd::sliceAxis(right, -1, 0, rotatedHalf)}, -1),
      rotatedDims_, traditional_, std::nullopt, 1.0f, offset, freqs_);
  std::vector<nd::Array> parts = {
      nd::sliceAxis(rotated, -1, 0, rotatedHalf), nd::sliceAxis(left, -1, rotatedHalf, left.dim(-1)),
      nd::sliceAxis(rotated, -1, rotatedHalf, rotatedDims_), nd::sliceAxis(right, -1, rotatedHalf, right.dim(-1))};
  if (channels > dims_) parts.push_back(nd::sliceAxis(x, -1, dims_, channels));
  return nd::concatenate(parts, -1);
}

nd::Array ProportionalRoPE::operator()(const nd::Array& x, std::int64_t offset) const { return apply(x, offset); }

nd::Array ProportionalRoPE::operator()(const nd::Array& x, const nd::Array& offsets) const { return apply(x, offsets); }

// --- YarnRoPE --------------------------------------------------------------

YarnRoPE::YarnRoPE(int dimensions, bool traditional, std::int64_t /*maxPositionEmbeddings*/, float base,
                   float scalingFactor, std::int64_t originalMaxPositionEmbeddings, float betaFast, float betaSlow,
                   float mscale, float mscaleAllDim)
    : dimensions_(dimensions), traditional_(traditional), mscale_(1.0f) {
  requireDimensions("YarnRoPE", dimensions, true);
  const float tenth = std::bit_cast<float>(0x3DCCCCCDu);
  if (scalingFactor > 1) {
    const float logFactor = std::log(scalingFactor);
    mscale_ = requireFiniteScale("YarnRoPE", (tenth * mscale * logFactor + 1) / (tenth * mscaleAllDim * logFactor + 1));
  }
  const float d = static_cast<float>(dimensions);
  const float original = static_cast<float>(originalMaxPositionEmbeddings);
  const float lowBound = std::floor(d * std::log(original / (2 * betaFast * kPi)) / (2 * std::log(base)));
  const float highBound = std::ceil(d * std::log(original / (2 * betaSlow * kPi)) / (2 * std::log(base)));
  for (float bound : {lowBound, highBound}) {
    if (!std::isfinite(bound) || std::fabs(bound) >= 9.2e18f) {
      throw ModelFactoryError::invalidSetting("YarnRoPE correction range", "must be finite", bound);
    }
  }
  const std::int64_t low = std::max<std::int64_t>(static_cast<std::int64_t>(lowBound), 0);
  const std::int64_t high = std::min<std::int64_t>(static_cast<std::int64_t>(highBound), dimensions - 1);
  const std::vector<float> ramp = yarnLinearRampMask(static_cast<float>(low), static_cast<float>(high), dimensions / 2);

  std::vector<float> frequencies;
  for (int j = 0; j < dimensions / 2; ++j) {
    const float extrapolation = plainFrequency(base, j, dimensions);
    const float interpolation = scalingFactor * plainFrequency(base, j, dimensions);
    const float mask = 1 - ramp[static_cast<std::size_t>(j)];
    frequencies.push_back((interpolation * extrapolation) / (interpolation * mask + extrapolation * (1 - mask)));
  }
  freqs_ = frequencyArray("YarnRoPE", frequencies);
}

nd::Array YarnRoPE::operator()(const nd::Array& x, std::int64_t offset) const {
  const nd::Array input = mscale_ != 1.0f ? scaleLeadingChannels(x, dimensions_, mscale_) : x;
  return nd::fast::rope(input, dimensions_, traditional_, std::nullopt, 1.0f, offset, freqs_);
}

nd::Array YarnRoPE::operator()(const nd::Array& x, const nd::Array& offsets) const {
  const nd::Array input = mscale_ != 1.0f ? scaleLeadingChannels(x, dimensions_, mscale_) : x;
  return nd::fast::rope(input, dimensions_, traditional_, std::nullopt, 1.0f, offsets, freqs_);
}

// --- DynamicNTKAlphaRoPE ---------------------------------------------------

DynamicNTKAlphaRoPE::DynamicNTKAlphaRoPE(int dimensions, float base, float scalingAlpha, bool traditional)
    : dimensions_(dimensions), traditional_(traditional) {
  requireDimensions("DynamicNTKAlphaRoPE", dimensions, true);
  const float d = static_cast<float>(dimensions);
  const float scaledBase = base * std::pow(scalingAlpha, d / (d - 2));
  std::vector<float> frequencies;
  for (int j = 0; j < dimensions / 2; ++j) frequencies.push_back(plainFrequency(scaledBase, j, dimensions));
  freqs_ = frequencyArray("DynamicNTKAlphaRoPE", frequencies);
}

nd::Array DynamicNTKAlphaRoPE::operator()(const nd::Array& x, std::int64_t offset) const {
  return nd::fast::rope(x, dimensions_, traditional_, std::nullopt, 1.0f, offset, freqs_);
}

nd::Array DynamicNTKAlphaRoPE::operator()(const nd::Array& x, const nd::Array& offsets) const {
  return nd::fast::rope(x, dimensions_, traditional_, std::nullopt, 1.0f, offsets, freqs_);
}

// --- SuScaledRoPE ----------------------------------------------------------

SuScaledRoPE::SuScaledRoPE(int dimensions, float base, std::int64_t maxPositionEmbeddings,
                           std::int64_t originalMaxPositionEmbeddings, std::vector<float> /*shortFactor*/,
                           std::vector<float> longFactor, std::optional<float> /*shortMScale*/,
                           std::optional<float> longMScale)
    : dimensions_(dimensions), originalMaxPositionEmbeddings_(originalMaxPositionEmbeddings), scale_(1.0f) {
  requireDimensions("SuScaledRoPE", dimensions, true);
  const std::size_t pairs = static_cast<std::size_t>(dimensions / 2);
  if (longFactor.size() != pairs && longFactor.size() != 1) {
    throw ModelFactoryError::invalidSetting(
        "long_factor", "must hold one value per rotated channel pair (" + std::to_string(pairs) + ")",
        static_cast<double>(longFactor.size()));
  }
  if (originalMaxPositionEmbeddings < 1) {
    throw ModelFactoryError::invalidSetting("original_max_position_embeddings", "must be positive",
                                            static_cast<double>(originalMaxPositionEmbeddings));
  }
  std::vector<float> frequencies;
  for (std::size_t j = 0; j < pairs; ++j) {
    const float factor = longFactor.size() == 1 ? longFactor.front() : longFactor[j];
    frequencies.push_back(factor * plainFrequency(base, static_cast<std::int64_t>(j), dimensions));
  }
  freqs_ = frequencyArray("SuScaledRoPE", frequencies);

  if (longMScale) {
    scale_ = requireFiniteScale("SuScaledRoPE", *longMScale);
  } else {
    const float original = static_cast<float>(originalMaxPositionEmbeddings);
    const float ratio = static_cast<float>(maxPositionEmbeddings) / original;
    if (ratio >= 1) scale_ = requireFiniteScale("SuScaledRoPE", std::sqrt(1 + std::log(ratio) / std::log(original)));
  }
}

nd::Array SuScaledRoPE::operator()(const nd::Array& x, std::int64_t offset) const {
  return nd::fast::rope(scaleLeadingChannels(x, dimensions_, scale_), dimensions_, false, std::nullopt, 1.0f, offset,
                        freqs_);
}

nd::Array SuScaledRoPE::operator()(const nd::Array& x, const nd::Array& offsets) const {
  return nd::fast::rope(scaleLeadingChannels(x, dimensions_, scale_), dimensions_, false, std::nullopt, 1.0f, offsets,
                        freqs_);
}

}  // namespace zizezuderar
