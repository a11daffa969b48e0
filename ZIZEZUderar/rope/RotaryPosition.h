// Rotating queries and keys from the position a step starts at.
//
// An attention layer reads its cache's `ropeOffset()` before it stores the
// step's keys, rotates queries and keys from that position with
// `applyRotaryPosition`, and only then updates the cache and attends. The
// offset picks the layer's call: one start for the whole batch (`scalar`),
// one per sequence (`batch`, always the array call, even when all entries
// are equal), or position 0 when there is no offset and no cache.
//
// Nothing here changes the input, the layer or the cache, holds state or
// takes a lock.
#pragma once

#include "ZIZEZUderar/cache/KVCache.h"
#include "ZIZEZUderar/cache/RoPEOffset.h"
#include "array/nn/RoPE.h"

#include <concepts>
#include <optional>

namespace zizezuderar {

template <class Layer>
concept OffsetCallable =
    std::derived_from<Layer, nd::nn::OffsetLayer> && std::derived_from<Layer, nd::nn::ArrayOffsetLayer>;

template <OffsetCallable Layer>
nd::Array applyRotaryPosition(const Layer& layer, const nd::Array& x, const std::optional<RoPEOffset>& offset) {
  if (offset && offset->isBatch()) return static_cast<const nd::nn::ArrayOffsetLayer&>(layer)(x, offset->batchValue());
  return static_cast<const nd::nn::OffsetLayer&>(layer)(x, offset ? offset->scalarValue() : 0);
}

// With a cache, from its `ropeOffset()`; without one, from position 0.
template <OffsetCallable Layer>
nd::Array applyRotaryPosition(const Layer& layer, const nd::Array& x, const KVCache* cache) {
  return applyRotaryPosition(layer, x, cache ? std::optional<RoPEOffset>(cache->ropeOffset()) : std::nullopt);
}

// A cache whose sequences stand at different positions: it gives one next
// position per sequence, and its rotary offset is `batch` with a new array
// equal to those positions (never the cache's own array, so an offset
// already read does not follow later changes of the cache).
class BatchPositionedKVCache : public KVCache {
 public:
  // One integer per sequence of the cache's batch: where its next token
  // stands.
  virtual nd::Array batchOffsets() const = 0;

  RoPEOffset ropeOffset() const override;
};

}  // namespace zizezuderar
