#include "embedding_models/EmbeddingModel.h"

#include "array/Ops.h"
#include "array/nn/Embedding.h"
#include "array/nn/Linear.h"

namespace embedding_models {

namespace {
const nd::Array& floorValue() {
  static const nd::Array value = nd::scalar(1e-9, nd::Dtype::float32);
  return value;
}
}  // namespace

std::string removingOccurrences(const std::string& name, const std::string& part) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = name.find(part, from)) != std::string::npos; from = at + part.size())
    out.append(name, from, at - from);
  out.append(name, from, std::string::npos);
  return out;
}

nd::Array meanPooling(const nd::Array& lastHiddenState, const nd::Array& attentionMask) {
  const nd::Array mask =
      nd::broadcastTo(nd::expandDims(attentionMask, -1), lastHiddenState.shape()).astype(nd::Dtype::float32);
  nd::Array states = lastHiddenState;
  if (states.dtype() == nd::Dtype::float16 || states.dtype() == nd::Dtype::bfloat16)
    states = states.astype(nd::Dtype::float32);
  const nd::Array sums = nd::sum(states * mask, nd::Axes{1});
  const nd::Array counts = nd::maximum(nd::sum(mask, nd::Axes{1}), floorValue());
  return sums / counts;
}

nd::Array lastTokenPooling(const nd::Array& lastHiddenState, const nd::Array& attentionMask) {
  nd::Array positions = nd::sum(attentionMask.astype(nd::Dtype::int64), nd::Axes{1}) - std::int64_t{1};
  positions = nd::maximum(positions, nd::scalar(0, nd::Dtype::int64));
  const std::int64_t rows = lastHiddenState.dim(0);
  const nd::Array rowNumbers = nd::arange(rows, nd::Dtype::int64);
  return lastHiddenState.index({rowNumbers, positions});
}

nd::Array normalizeEmbeddings(const nd::Array& x) {
  const nd::Array norms = nd::maximum(nd::norm(x, {-1}, true), floorValue());
  return x / norms;
}

std::int64_t numParameters(nd::nn::Module& module) {
  std::int64_t total = 0;
  for (const auto& [path, leaf] : module.leafModules()) {
    if (auto linear = std::dynamic_pointer_cast<nd::nn::QuantizedLinear>(leaf)) {
      total += linear->scales->size() * linear->groupSize();
    } else if (auto embedding = std::dynamic_pointer_cast<nd::nn::QuantizedEmbedding>(leaf)) {
      total += embedding->scales->size() * embedding->groupSize();
    } else {
      for (const auto& [key, array] : leaf->parameters().flattened()) total += array.size();
    }
  }
  return total;
}

}  // namespace embedding_models
