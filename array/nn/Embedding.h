// Token embeddings: rows of a table looked up by id, and the same table used
// as the output head (x · tableᵀ) of models that tie the two.
//
// Checkpoint keys: "weight" [vocabulary, dims]; the quantised form adds
// "scales" and, for affine quantisation, "biases".
#pragma once

#include "array/Quantization.h"
#include "array/nn/Module.h"

namespace nd::nn {

class Embedding : public Module {
 public:
  /// Weights normal with standard deviation 1/sqrt(dims).
  Embedding(int embeddingCount, int dims);
  explicit Embedding(Array weight);

  std::string typeName() const override { return "Embedding"; }
  /// Rows for integer ids of any shape: [..., dims].
  virtual Array operator()(const Array& ids) const;
  /// The table as an output projection: x [..., dims] to [..., vocabulary].
  virtual Array asLinear(const Array& x) const;

  bool isQuantizable() const override { return true; }
  std::shared_ptr<Module> toQuantized(int groupSize, int bits, QuantizationMode mode) const override;

  ParameterSlot weight;
};

class QuantizedEmbedding : public Embedding {
 public:
  QuantizedEmbedding(const Embedding& embedding, int groupSize, int bits, QuantizationMode mode);
  QuantizedEmbedding(int embeddingCount, int dims, int groupSize, int bits, QuantizationMode mode);

  std::string typeName() const override { return "QuantizedEmbedding"; }
  Array operator()(const Array& ids) const override;
  Array asLinear(const Array& x) const override;
  bool isQuantizable() const override { return false; }
  /// Unfreezes below this layer; its own packed parameters stay frozen.
  void unfreeze(bool recursive = true, const std::optional<std::vector<std::string>>& keys = std::nullopt) override;

  int groupSize() const noexcept { return groupSize_; }
  int bits() const noexcept { return bits_; }
  QuantizationMode mode() const noexcept { return mode_; }

  ParameterSlot scales;
  ParameterSlot biases;

 private:
  QuantizedEmbedding(QuantizedArrays quantized, int groupSize, int bits, QuantizationMode mode);
  int groupSize_;
  int bits_;
  QuantizationMode mode_;
};

}  // namespace nd::nn
