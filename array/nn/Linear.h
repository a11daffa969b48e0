// Linear layers: y = x · Wᵀ + b, full precision or with a quantised W.
//
// Checkpoint keys: "weight" [out, in], "bias" [out] (when the layer has
// one); the quantised form adds "scales" and, for affine quantisation,
// "biases", with "weight" holding the packed words.
#pragma once

#include <optional>

#include "array/Quantization.h"
#include "array/nn/Module.h"

namespace nd::nn {

class Linear : public Module {
 public:
  /// Weights uniform in ±1/sqrt(inputDims), as the layer starts untrained.
  Linear(int inputDims, int outputDims, bool bias = true);
  /// A layer around given arrays.
  Linear(Array weight, std::optional<Array> bias);

  std::string typeName() const override { return "Linear"; }
  virtual Array operator()(const Array& x) const;

  bool isQuantizable() const override { return true; }
  std::shared_ptr<Module> toQuantized(int groupSize, int bits, QuantizationMode mode) const override;

  ParameterSlot weight;
  ParameterSlot bias;
};

class QuantizedLinear : public Linear {
 public:
  /// Quantises a full-precision layer's weight.
  QuantizedLinear(const Linear& linear, int groupSize, int bits, QuantizationMode mode);
  /// An empty quantised layer of the given shape, to be filled from a
  /// checkpoint (packed words and scales zero).
  QuantizedLinear(int inputDims, int outputDims, bool bias, int groupSize, int bits, QuantizationMode mode);
  /// A layer around arrays already quantised with these settings (shared,
  /// not copied).
  QuantizedLinear(QuantizedArrays quantized, std::optional<Array> bias, int groupSize, int bits, QuantizationMode mode);

  std::string typeName() const override { return "QuantizedLinear"; }
  Array operator()(const Array& x) const override;
  bool isQuantizable() const override { return false; }
  /// Unfreezes below this layer; its own packed parameters stay frozen.
  void unfreeze(bool recursive = true, const std::optional<std::vector<std::string>>& keys = std::nullopt) override;

  int groupSize() const noexcept { return groupSize_; }
  int bits() const noexcept { return bits_; }
  QuantizationMode mode() const noexcept { return mode_; }

  ParameterSlot scales;
  ParameterSlot biases;

 private:
  int groupSize_;
  int bits_;
  QuantizationMode mode_;
};

}  // namespace nd::nn
