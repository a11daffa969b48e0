#include "array/nn/Linear.h"

#include <cmath>

#include "array/Ops.h"
#include "array/Random.h"

namespace nd::nn {

Linear::Linear(int inputDims, int outputDims, bool hasBias)
    : weight(this, "weight",
             random::uniform({outputDims, inputDims}, -1.0 / std::sqrt(double(inputDims)),
                             1.0 / std::sqrt(double(inputDims)))),
      bias(this, "bias",
           hasBias ? std::optional<Array>(random::uniform({outputDims}, -1.0 / std::sqrt(double(inputDims)),
                                                          1.0 / std::sqrt(double(inputDims))))
                   : std::nullopt) {}

Linear::Linear(Array w, std::optional<Array> b)
    : weight(this, "weight", std::move(w)), bias(this, "bias", std::move(b)) {}

Array Linear::operator()(const Array& x) const {
  Array y = matmul(x, swapAxes(*weight, 0, 1));
  return bias.has_value() ? y + *bias : y;
}

std::shared_ptr<Module> Linear::toQuantized(int groupSize, int bits, QuantizationMode mode) const {
  return std::make_shared<QuantizedLinear>(*this, groupSize, bits, mode);
}

QuantizedLinear::QuantizedLinear(QuantizedArrays q, std::optional<Array> b, int groupSize, int bits,
                                 QuantizationMode mode)
    : Linear(std::move(q.wq), std::move(b)),
      scales(this, "scales", std::move(q.scales)),
      biases(this, "biases", std::move(q.biases)),
      groupSize_(groupSize),
      bits_(bits),
      mode_(mode) {
  freeze(false);
}

QuantizedLinear::QuantizedLinear(const Linear& linear, int groupSize, int bits, QuantizationMode mode)
    : QuantizedLinear(quantize(*linear.weight, groupSize, bits, mode), linear.bias.optional(), groupSize, bits, mode) {}

QuantizedLinear::QuantizedLinear(int inputDims, int outputDims, bool hasBias, int groupSize, int bits,
                                 QuantizationMode mode)
    : QuantizedLinear(quantize(zeros({outputDims, inputDims}), groupSize, bits, mode),
                      hasBias ? std::optional<Array>(zeros({outputDims})) : std::nullopt, groupSize, bits, mode) {}

Array QuantizedLinear::operator()(const Array& x) const {
  Array y = quantizedMatmul(x, *weight, *scales, biases.optional(), true, groupSize_, bits_, mode_);
  return bias.has_value() ? y + *bias : y;
}

void QuantizedLinear::unfreeze(bool recursive, const std::optional<std::vector<std::string>>& keys) {
  Module::unfreeze(recursive, keys);
  freeze(false);
}

}  // namespace nd::nn
