#include "ZIZEZUderar/attention/AttentionWithCache.h"

#include "ZIZEZUderar/ProgrammingError.h"
#include "ZIZEZUderar/attention/QuantizedAttention.h"
#include "ZIZEZUderar/cache/AttentionCacheInterfaces.h"
#include "array/Ops.h"

namespace zizezuderar {
namespace {

nd::Array fusedAttention(const nd::Array& queries, const nd::Array& keys, const nd::Array& values, float scale,
                         const nd::fast::MaskMode& mask) {
  return nd::fast::scaledDotProductAttention(queries, keys, values, scale, mask);
}

std::int64_t groupedHeads(std::int64_t queryHeads, std::int64_t keyValueHeads) {
  if (keyValueHeads == 0) stopOnProgrammingError("attention needs at least one key-value head");
  return queryHeads / keyValueHeads;
}

nd::Array keepWhere(const nd::Array& scores, const nd::Array& keep) {
  return nd::where(keep, scores, nd::maskFill(scores.dtype()));
}

}  // namespace

nd::Array attentionWithCacheUpdate(const nd::Array& queries, const nd::Array& keys, const nd::Array& values,
                                   KVCache* cache, float scale, const nd::fast::MaskMode& mask) {
  if (!cache) return fusedAttention(queries, keys, values, scale, mask);
  if (auto* deferred = dynamic_cast<DeferredCompressionKVCache*>(cache)) {
    if (queries.dim(2) < 2 || deferred->isCompressed()) {
      deferred->updateForAttention(keys, values);
      return deferred->attend(queries, scale, mask);
    }
    const KeyValues raw = cache->update(keys, values);
    return fusedAttention(queries, raw.keys, raw.values, scale, mask);
  }
  if (auto* attending = dynamic_cast<KVCacheAttentionProtocol*>(cache)) {
    return attending->updateAndAttend(queries, keys, values, scale, mask);
  }
  if (auto* quantized = dynamic_cast<QuantizedKVCacheProtocol*>(cache)) {
    const QuantizedKeyValues held = quantized->updateQuantized(keys, values);
    return quantizedCacheAttention(queries, held.keys, held.values, scale, mask, quantized->groupSize(),
                                   quantized->bits(), quantized->mode());
  }
  const KeyValues held = cache->update(keys, values);
  return fusedAttention(queries, held.keys, held.values, scale, mask);
}

bool usesPlainAttentionCacheRoute(const KVCache& cache) {
  return dynamic_cast<const QuantizedKVCacheProtocol*>(&cache) == nullptr &&
         dynamic_cast<const DeferredCompressionKVCache*>(&cache) == nullptr;
}

AttentionKVState AttentionKVState::update(const nd::Array& keys, const nd::Array& values,
                                          const std::shared_ptr<KVCache>& cache) {
  if (!cache) return AttentionKVState(Regular{keys, values});
  if (auto* shared = dynamic_cast<SharedAttentionKVCache*>(cache.get())) {
    shared->updateForAttention(keys, values);
    return AttentionKVState(Native{cache, cache->offset()});
  }
  if (auto* quantized = dynamic_cast<QuantizedKVCacheProtocol*>(cache.get())) {
    QuantizedKeyValues held = quantized->updateQuantized(keys, values);
    return AttentionKVState(Quantized{std::move(held.keys), std::move(held.values), quantized->groupSize(),
                                      quantized->bits(), quantized->mode()});
  }
  KeyValues held = cache->update(keys, values);
  return AttentionKVState(Regular{std::move(held.keys), std::move(held.values)});
}

std::int64_t AttentionKVState::sequenceLength() const {
  if (const auto* regular = std::get_if<Regular>(&value_)) return regular->keys.dim(2);
  if (const auto* quantized = std::get_if<Quantized>(&value_)) return quantized->keys.wq.dim(2);
  return std::get<Native>(value_).sequenceLength;
}

nd::Array AttentionKVState::attend(const nd::Array& queries, float scale, const nd::fast::MaskMode& mask) const {
  if (const auto* regular = std::get_if<Regular>(&value_)) {
    return fusedAttention(queries, regular->keys, regular->values, scale, mask);
  }
  if (const auto* quantized = std::get_if<Quantized>(&value_)) {
    return quantizedCacheAttention(queries, quantized->keys, quantized->values, scale, mask, quantized->groupSize,
                                   quantized->bits, quantized->mode);
  }
  const Native& native = std::get<Native>(value_);
  if (native.cache->offset() != native.sequenceLength) {
    stopOnProgrammingError("AttentionKVState: the cache was updated before attending over its state");
  }
  return dynamic_cast<SharedAttentionKVCache&>(*native.cache).attend(queries, scale, mask);
}

nd::Array applyAttentionMask(const nd::Array& scores, const nd::fast::MaskMode& mask) {
  switch (mask.kind()) {
    case nd::fast::MaskMode::Kind::none:
      return scores;
    case nd::fast::MaskMode::Kind::array:
    case nd::fast::MaskMode::Kind::arrays: {
      if (mask.masks().empty()) return scores;
      const nd::Array& m = mask.masks().front();
      if (m.dtype() == nd::Dtype::bool_) return keepWhere(scores, m);
      return scores + m;
    }
    case nd::fast::MaskMode::Kind::causal: {
      const std::int64_t queryLength = scores.dim(-2);
      const std::int64_t keyLength = scores.dim(-1);
      const nd::Array queryIndex = nd::arange(queryLength, nd::Dtype::int64) + (keyLength - queryLength);
      const nd::Array keyIndex = nd::arange(keyLength, nd::Dtype::int64);
      return keepWhere(scores, queryIndex.expandDims(-1) >= keyIndex.expandDims(-2));
    }
  }
  return scores;
}

nd::Array attentionScores(const nd::Array& queries, const nd::Array& keys, float scale) {
  const nd::Shape shape = queries.shape();
  const std::int64_t keyValueHeads = keys.dim(1);
  const std::int64_t repeats = groupedHeads(shape[1], keyValueHeads);
  const nd::Array scaled = queries * static_cast<double>(scale);
  if (repeats < 2) return nd::matmul(scaled, keys.transpose({0, 1, 3, 2}));
  const nd::Array grouped = scaled.reshape({shape[0], keyValueHeads, repeats, shape[2], shape[3]});
  const nd::Array keysT = keys.expandDims(-3).transpose({0, 1, 2, 4, 3});
  return nd::matmul(grouped, keysT).reshape({shape[0], shape[1], shape[2], keys.dim(2)});
}

nd::Array attentionValues(const nd::Array& weights, const nd::Array& values, std::int64_t queryHeadCount) {
  const std::int64_t batch = weights.dim(0);
  const std::int64_t length = weights.dim(2);
  const std::int64_t keyLength = weights.dim(3);
  const std::int64_t keyValueHeads = values.dim(1);
  const std::int64_t repeats = groupedHeads(queryHeadCount, keyValueHeads);
  if (repeats < 2) return nd::matmul(weights, values);
  const nd::Array grouped = weights.reshape({batch, keyValueHeads, repeats, length, keyLength});
  return nd::matmul(grouped, values.expandDims(-3)).reshape({batch, queryHeadCount, length, values.dim(3)});
}

}  // namespace zizezuderar
