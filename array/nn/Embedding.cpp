#include "array/nn/Embedding.h"

#include <cmath>

#include "array/Ops.h"
#include "array/Random.h"

namespace nd::nn {

Embedding::Embedding(int embeddingCount, int dims)
    : weight(this, "weight",
             random::normal({embeddingCount, dims}, Dtype::float32, 0.0, 1.0 / std::sqrt(double(dims)))) {}

Embedding::Embedding(Array w) : weight(this, "weight", std::move(w)) {}

Array Embedding::operator()(const Array& ids) const { return take(*weight, ids, 0); }

Array Embedding::asLinear(const Array& x) const { return matmul(x, swapAxes(*weight, 0, 1)); }

std::shared_ptr<Module> Embedding::toQuantized(int groupSize, int bits, QuantizationMode mode) const {
  return std::make_shared<QuantizedEmbedding>(*this, groupSize, bits, mode);
}

QuantizedEmbedding::QuantizedEmbedding(QuantizedArrays q, int groupSize, int bits, QuantizationMode mode)
    : Embedding(std::move(q.wq)),
      scales(this, "scales", std::move(q.scales)),
      biases(this, "biases", std::move(q.biases)),
      groupSize_(groupSize),
      bits_(bits),
      mode_(mode) {
  freeze(false);
}

QuantizedEmbedding::QuantizedEmbedding(const Embedding& embedding, int groupSize, int bits, QuantizationMode mode)
    : QuantizedEmbedding(quantize(*embedding.weight, groupSize, bits, mode), groupSize, bits, mode) {}

QuantizedEmbedding::QuantizedEmbedding(int embeddingCount, int dims, int groupSize, int bits, QuantizationMode mode)
    : QuantizedEmbedding(quantize(zeros({embeddingCount, dims}), groupSize, bits, mode), groupSize, bits, mode) {}

Array QuantizedEmbedding::operator()(const Array& ids) const {
  // Only the looked-up rows are dequantised.
  const std::optional<Array> rowBiases =
      biases.has_value() ? std::optional<Array>(take(*biases, ids, 0)) : std::nullopt;
  return dequantize(take(*weight, ids, 0), take(*scales, ids, 0), rowBiases, groupSize_, bits_, mode_);
}

Array QuantizedEmbedding::asLinear(const Array& x) const {
  return quantizedMatmul(x, *weight, *scales, biases.optional(), true, groupSize_, bits_, mode_);
}

void QuantizedEmbedding::unfreeze(bool recursive, const std::optional<std::vector<std::string>>& keys) {
  Module::unfreeze(recursive, keys);
  freeze(false);
}

}  // namespace nd::nn
