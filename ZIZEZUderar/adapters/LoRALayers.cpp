#include "ZIZEZUderar/adapters/LoRALayers.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "array/Ops.h"
#include "array/Quantization.h"
#include "array/Random.h"

namespace zizezuderar {

using nd::Array;
using nd::nn::Linear;
using nd::nn::QuantizedLinear;

namespace {

const std::vector<std::string> kLoRAKeys = {"lora_a", "lora_b"};
const std::vector<std::string> kDoRAKeys = {"lora_a", "lora_b", "m"};

// The parameters a freeze names, without the adapter's own.
std::vector<std::string> freezeKeys(const nd::nn::Module& layer, const std::optional<std::vector<std::string>>& keys,
                                    const std::vector<std::string>& adapterKeys) {
  std::vector<std::string> names;
  if (keys) {
    names = *keys;
  } else {
    const nd::nn::ParameterTree own = layer.parameters();
    for (const auto& [name, array] : own.dictionary()) {
      if (array.isArray()) names.push_back(name);
    }
  }
  std::erase_if(names, [&](const std::string& name) {
    return std::find(adapterKeys.begin(), adapterKeys.end(), name) != adapterKeys.end();
  });
  return names;
}

Array rowNorms(const Array& weight) { return nd::norm(weight, {1}); }

// The layer an adapter sits on: an adapter's base, else the layer itself.
std::shared_ptr<const Linear> unwrapped(const Linear& layer) {
  if (const auto* adapter = dynamic_cast<const LoRALayer*>(&layer)) return adapter->reverted();
  return std::shared_ptr<const Linear>(std::shared_ptr<const Linear>(), &layer);
}

std::pair<int, int> logicalShape(const Linear& layer) {
  const nd::Shape shape = layer.weight->shape();
  if (const auto* quantized = dynamic_cast<const QuantizedLinear*>(&layer)) {
    return {static_cast<int>(shape[0]), static_cast<int>(shape[1] * 32 / quantized->bits())};
  }
  return {static_cast<int>(shape[0]), static_cast<int>(shape[1])};
}

nd::QuantizedArrays quantizedArrays(const QuantizedLinear& layer) {
  return {*layer.weight, *layer.scales, layer.biases.optional()};
}

std::shared_ptr<QuantizedLinear> requantized(const Array& weight, const std::optional<Array>& bias,
                                             const QuantizedLinear& base) {
  return std::make_shared<QuantizedLinear>(Linear(weight, bias), base.groupSize(), base.bits(), base.mode());
}

// DoRA's output: y plus the branch, rescaled to the magnitude, then bias.
Array doraOutput(const Array& x, const Array& productWeight, const Array& normWeight, const LowRankBranch& branch,
                 const Array& magnitude, const std::optional<Array>& bias) {
  Array out = nd::matmul(x, nd::transpose(productWeight));
  out = out + branch(x).astype(x.dtype());
  const Array adapted = normWeight + branch.delta(normWeight.dtype());
  const Array denominator = nd::stopGradient(rowNorms(adapted));
  out = out * (magnitude / denominator).astype(x.dtype());
  return bias ? out + *bias : out;
}

Array doraFused(const Array& weight, const LowRankBranch& branch, const Array& magnitude) {
  Array merged = weight + branch.delta(weight.dtype());
  return merged * (magnitude / rowNorms(merged)).reshape({-1, 1}).astype(merged.dtype());
}

}  // namespace

Array dequantizedWeight(const QuantizedLinear& layer, std::optional<nd::Dtype> dtype) {
  return nd::dequantize(*layer.weight, *layer.scales, layer.biases.optional(), layer.groupSize(), layer.bits(),
                        layer.mode(), std::nullopt, dtype);
}

LowRankBranch::LowRankBranch(nd::nn::Module* owner, int inputDims, int outputDims, int rank, float scale,
                             float dropout)
    : scale(scale),
      dropout(owner, "dropout", std::make_shared<nd::nn::Dropout>(dropout)),
      loraA(owner, "lora_a",
            nd::random::uniform({inputDims, rank}, -(1.0f / std::sqrt(static_cast<float>(inputDims))),
                                1.0f / std::sqrt(static_cast<float>(inputDims)))),
      loraB(owner, "lora_b", nd::zeros({rank, outputDims})) {}

Array LowRankBranch::operator()(const Array& x) const {
  const Array z = nd::matmul(nd::matmul((*dropout)(x), *loraA), *loraB);
  return z * nd::scalar(scale, z.dtype());
}

Array LowRankBranch::delta(nd::Dtype dtype) const {
  const Array scaledB = nd::transpose(*loraB) * nd::scalar(scale, loraB->dtype());
  return nd::matmul(scaledB.astype(dtype), nd::transpose(*loraA).astype(dtype));
}

// --- LoRALinear ---------------------------------------------------------------

LoRALinear::LoRALinear(int inputDims, int outputDims, int rank, float scale, float dropout, const Linear& base)
    : Linear(*base.weight, base.bias.optional()), branch(this, inputDims, outputDims, rank, scale, dropout) {
  freeze();
}

std::shared_ptr<Linear> LoRALinear::adapter(const Linear& layer, int rank, float scale, float dropout) {
  const std::shared_ptr<const Linear> base = unwrapped(layer);
  const auto [outputDims, inputDims] = logicalShape(*base);
  std::shared_ptr<Linear> made;
  if (typeid(*base) == typeid(QuantizedLinear)) {
    made = std::make_shared<QLoRALinear>(inputDims, outputDims, rank, scale, dropout,
                                         static_cast<const QuantizedLinear&>(*base));
  } else if (typeid(*base) == typeid(Linear)) {
    made = std::make_shared<LoRALinear>(inputDims, outputDims, rank, scale, dropout, *base);
  } else {
    return nullptr;
  }
  made->train(layer.training());
  return made;
}

Array LoRALinear::operator()(const Array& x) const {
  const Array y = Linear::operator()(x.astype(weight->dtype()));
  if (!branch.enabled) return y;
  return y + branch(x).astype(y.dtype());
}

std::shared_ptr<Linear> LoRALinear::fused() const {
  return std::make_shared<Linear>(*weight + branch.delta(weight->dtype()), bias.optional());
}

std::shared_ptr<Linear> LoRALinear::reverted() const { return std::make_shared<Linear>(*weight, bias.optional()); }

void LoRALinear::freeze(bool recursive, const std::optional<std::vector<std::string>>& keys) {
  Module::freeze(recursive, freezeKeys(*this, keys, kLoRAKeys));
}

// --- QLoRALinear --------------------------------------------------------------

QLoRALinear::QLoRALinear(int inputDims, int outputDims, int rank, float scale, float dropout,
                         const QuantizedLinear& base)
    : QuantizedLinear(quantizedArrays(base), base.bias.optional(), base.groupSize(), base.bits(), base.mode()),
      branch(this, inputDims, outputDims, rank, scale, dropout) {
  freeze();
}

Array QLoRALinear::operator()(const Array& x) const {
  const nd::Dtype computeType = scales->dtype();
  const Array y = QuantizedLinear::operator()(nd::isFloating(computeType) ? x.astype(computeType) : x);
  if (!branch.enabled) return y;
  return y + branch(x).astype(y.dtype());
}

std::shared_ptr<Linear> QLoRALinear::fused() const {
  const Array weight = dequantizedWeight(*this);
  return requantized(weight + branch.delta(weight.dtype()), bias.optional(), *this);
}

std::shared_ptr<Linear> QLoRALinear::reverted() const {
  return std::make_shared<QuantizedLinear>(quantizedArrays(*this), bias.optional(), groupSize(), bits(), mode());
}

void QLoRALinear::freeze(bool recursive, const std::optional<std::vector<std::string>>& keys) {
  Module::freeze(recursive, freezeKeys(*this, keys, kLoRAKeys));
}

void QLoRALinear::unfreeze(bool recursive, const std::optional<std::vector<std::string>>& keys) {
  QuantizedLinear::unfreeze(recursive, keys);
  Module::unfreeze(false, keys ? *keys : kLoRAKeys);
}

// --- DoRALinear ---------------------------------------------------------------

DoRALinear::DoRALinear(const Linear& base, int rank, float scale, float dropout)
    : Linear(*base.weight, base.bias.optional()),
      branch(this, static_cast<int>(base.weight->shape()[1]), static_cast<int>(base.weight->shape()[0]), rank, scale,
             dropout),
      magnitude(this, "m", rowNorms(*base.weight).astype(base.weight->dtype())) {
  freeze();
}

std::shared_ptr<Linear> DoRALinear::from(const Linear& layer, int rank, float scale, float dropout) {
  const std::shared_ptr<const Linear> base = unwrapped(layer);
  std::shared_ptr<Linear> made;
  if (typeid(*base) == typeid(QuantizedLinear)) {
    made = std::make_shared<QDoRALinear>(static_cast<const QuantizedLinear&>(*base), rank, scale, dropout);
  } else if (typeid(*base) == typeid(Linear)) {
    made = std::make_shared<DoRALinear>(*base, rank, scale, dropout);
  } else {
    return nullptr;
  }
  made->train(layer.training());
  return made;
}

Array DoRALinear::operator()(const Array& x) const {
  if (!branch.enabled) return Linear::operator()(x);
  return doraOutput(x, *weight, *weight, branch, *magnitude, bias.optional());
}

std::shared_ptr<Linear> DoRALinear::fused() const {
  return std::make_shared<Linear>(doraFused(*weight, branch, *magnitude), bias.optional());
}

std::shared_ptr<Linear> DoRALinear::reverted() const { return std::make_shared<Linear>(*weight, bias.optional()); }

void DoRALinear::freeze(bool recursive, const std::optional<std::vector<std::string>>& keys) {
  Module::freeze(recursive, freezeKeys(*this, keys, kDoRAKeys));
}

// --- QDoRALinear --------------------------------------------------------------

QDoRALinear::QDoRALinear(const QuantizedLinear& base, int rank, float scale, float dropout)
    : QuantizedLinear(quantizedArrays(base), base.bias.optional(), base.groupSize(), base.bits(), base.mode()),
      branch(this, logicalShape(base).second, logicalShape(base).first, rank, scale, dropout),
      magnitude(this, "m", rowNorms(dequantizedWeight(base))) {
  freeze();
}

Array QDoRALinear::operator()(const Array& x) const {
  if (!branch.enabled) return QuantizedLinear::operator()(x);
  return doraOutput(x, dequantizedWeight(*this, x.dtype()), dequantizedWeight(*this), branch, *magnitude,
                    bias.optional());
}

std::shared_ptr<Linear> QDoRALinear::fused() const {
  return requantized(doraFused(dequantizedWeight(*this), branch, *magnitude), bias.optional(), *this);
}

std::shared_ptr<Linear> QDoRALinear::reverted() const {
  return std::make_shared<QuantizedLinear>(quantizedArrays(*this), bias.optional(), groupSize(), bits(), mode());
}

void QDoRALinear::freeze(bool recursive, const std::optional<std::vector<std::string>>& keys) {
  Module::freeze(recursive, freezeKeys(*this, keys, kDoRAKeys));
}

void QDoRALinear::unfreeze(bool recursive, const std::optional<std::vector<std::string>>& keys) {
  QuantizedLinear::unfreeze(recursive, keys);
  Module::unfreeze(false, keys ? *keys : kDoRAKeys);
}

void setLoRAEnabled(nd::nn::Module& module, bool enabled) {
  for (const auto& [path, child] : module.namedModules()) {
    if (auto* adapter = dynamic_cast<LoRALayer*>(child.get())) adapter->setLoRAEnabled(enabled);
  }
}

}  // namespace zizezuderar
