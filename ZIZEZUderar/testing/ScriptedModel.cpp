#include "ZIZEZUderar/testing/ScriptedModel.h"

#include <cmath>

#include "ZIZEZUderar/attention/AttentionWithCache.h"
#include "ZIZEZUderar/cache/ArraysCache.h"
#include "ZIZEZUderar/cache/CacheList.h"
#include "ZIZEZUderar/cache/RewindableConvolutionCache.h"
#include "ZIZEZUderar/testing/AttentionSequences.h"
#include "array/Ops.h"

namespace zizezuderar::testing {
namespace {

constexpr std::int64_t kHeadDim = ScriptedModel::kWidth / ScriptedModel::kHeads;

nd::Array scaled(const nd::Shape& shape, std::uint64_t seed, double scale) {
  return nd::multiply(randomArray(shape, seed), nd::full({}, scale));
}

// The attention cache and the arrays cache of one layer's cache.
struct LayerCaches {
  KVCache* attention = nullptr;
  ArraysCache* state = nullptr;
};

LayerCaches split(KVCache& cache) {
  if (auto* list = dynamic_cast<CacheList*>(&cache)) {
    LayerCaches result;
    for (const auto& child : list->caches()) {
      if (auto* arrays = dynamic_cast<ArraysCache*>(child.get())) {
        result.state = arrays;
      } else {
        result.attention = child.get();
      }
    }
    return result;
  }
  if (auto* arrays = dynamic_cast<ArraysCache*>(&cache)) return {nullptr, arrays};
  return {&cache, nullptr};
}

// [1, L, W] → [1, H, L, D].
nd::Array heads(const nd::Array& x) {
  return nd::transpose(nd::reshape(x, {1, x.dim(1), ScriptedModel::kHeads, kHeadDim}), {0, 2, 1, 3});
}

}  // namespace

ScriptedModel::ScriptedModel(std::int64_t layers, std::uint64_t seed)
    : embedding_(scaled({kVocabulary, kWidth}, seed, 1.0)), projection_(scaled({kWidth, kVocabulary}, seed + 1, 0.2)) {
  const double weightScale = 1.0 / std::sqrt(static_cast<double>(kWidth));
  for (std::int64_t l = 0; l < layers; ++l) {
    const std::uint64_t base = seed + 10 * static_cast<std::uint64_t>(l + 1);
    layers_.push_back(Layer{scaled({kWidth, kWidth}, base, weightScale), scaled({kWidth, kWidth}, base + 1, weightScale),
                            scaled({kWidth, kWidth}, base + 2, weightScale), scaled({kWidth, kWidth}, base + 3, weightScale),
                            scaled({1, kConvolutionLength + 1, kWidth}, base + 4, 0.5)});
  }
}

nd::Array ScriptedModel::attend(const Layer& layer, const nd::Array& x, KVCache& cache) const {
  const std::int64_t n = x.dim(1);
  const nd::Array queries = heads(nd::matmul(x, layer.query));
  const nd::Array keys = heads(nd::matmul(x, layer.key));
  const nd::Array values = heads(nd::matmul(x, layer.value));
  const nd::fast::MaskMode mask = cache.makeMask(n, std::nullopt, false);
  const float scale = 1.0f / std::sqrt(static_cast<float>(kHeadDim));
  const nd::Array attended = attentionWithCacheUpdate(queries, keys, values, &cache, scale, mask);
  const nd::Array joined = nd::reshape(nd::transpose(attended, {0, 2, 1, 3}), {1, n, kWidth});
  return nd::matmul(joined, layer.output);
}

nd::Array ScriptedModel::convolve(const Layer& layer, const nd::Array& x, KVCache& cache) const {
  auto& arrays = dynamic_cast<ArraysCache&>(cache);
  const std::optional<nd::Array> held = arrays[0];
  const nd::Array state = held ? *held : nd::zeros({1, kConvolutionLength, kWidth});
  const nd::Array window = nd::concatenate({state, x}, 1);
  std::vector<nd::Array> outputs;
  for (std::int64_t t = 0; t < x.dim(1); ++t) {
    const nd::Array taps = nd::sliceAxis(window, 1, t, t + kConvolutionLength + 1);
    outputs.push_back(nd::tanh(nd::sum(nd::multiply(taps, layer.convolution), {1}, true)));
  }
  const std::int64_t length = window.dim(1);
  const nd::Array next = nd::sliceAxis(window, 1, length - kConvolutionLength, length);
  if (auto* convolution = dynamic_cast<RewindableConvolutionCache*>(&arrays)) {
    convolution->record(x, state, next);
  } else {
    arrays.setSlot(0, next);
  }
  return nd::concatenate(outputs, 1);
}

std::int64_t ScriptedModel::step(const std::vector<std::int64_t>& tokens, KVCacheArray& caches) const {
  const nd::Array ids = nd::fromVector(tokens, {static_cast<std::int64_t>(tokens.size())});
  nd::Array x = nd::reshape(nd::take(embedding_, ids, 0), {1, ids.dim(0), kWidth});
  for (std::size_t l = 0; l < layers_.size(); ++l) {
    const LayerCaches layerCaches = split(*caches.at(l));
    if (layerCaches.attention) x = nd::add(x, attend(layers_[l], x, *layerCaches.attention));
    if (layerCaches.state) x = nd::add(x, convolve(layers_[l], x, *layerCaches.state));
  }
  const nd::Array last = nd::sliceAxis(x, 1, x.dim(1) - 1, x.dim(1));
  const nd::Array logits = nd::reshape(nd::matmul(last, projection_), {kVocabulary});
  return nd::argmax(logits, 0).item<std::int64_t>();
}

std::vector<std::int64_t> ScriptedModel::generate(const std::vector<std::int64_t>& prompt, std::int64_t count,
                                                  KVCacheArray& caches) const {
  std::vector<std::int64_t> generated;
  std::int64_t next = step(prompt, caches);
  for (std::int64_t i = 0; i < count; ++i) {
    generated.push_back(next);
    if (i + 1 < count) next = step({next}, caches);
  }
  return generated;
}

}  // namespace zizezuderar::testing
