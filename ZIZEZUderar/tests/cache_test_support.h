// Shared helpers of the cache and attention tests: seeded random sequences,
// step-by-step decoding through a cache, and the full-sequence reference.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ZIZEZUderar/attention/AttentionWithCache.h"
#include "ZIZEZUderar/cache/AttentionMask.h"
#include "ZIZEZUderar/cache/KVCache.h"
#include "array/Fast.h"
#include "array/Ops.h"
#include "array/Random.h"

namespace zizezuderar::testing {

inline nd::Array randomArray(const nd::Shape& shape, std::uint64_t seed) {
  nd::random::RandomState state(seed);
  nd::random::RandomState::Scope scope(state);
  return nd::random::normal(shape);
}

/// Queries, keys and values of one layer over a whole sequence.
struct Sequence {
  nd::Array queries;  // [B, Hq, n, D]
  nd::Array keys;     // [B, Hkv, n, D]
  nd::Array values;   // [B, Hkv, n, Dv]
  float scale;

  std::int64_t length() const { return keys.dim(2); }
  Sequence positions(std::int64_t start, std::int64_t stop) const {
    return {nd::sliceAxis(queries, 2, start, stop), nd::sliceAxis(keys, 2, start, stop),
            nd::sliceAxis(values, 2, start, stop), scale};
  }
};

inline Sequence makeSequence(std::int64_t length, std::int64_t headDim = 64, std::int64_t queryHeads = 4,
                             std::int64_t keyValueHeads = 2, std::uint64_t seed = 7) {
  return {randomArray({1, queryHeads, length, headDim}, seed), randomArray({1, keyValueHeads, length, headDim}, seed + 1),
          randomArray({1, keyValueHeads, length, headDim}, seed + 2), 1.0f / 8.0f};
}

/// Attention of every position over the whole sequence, causal, optionally
/// limited to a window of the most recent positions.
inline nd::Array fullAttention(const Sequence& sequence, std::optional<std::int64_t> window = std::nullopt) {
  const nd::Array mask = createCausalMask(sequence.length(), 0, window, std::nullopt);
  return nd::fast::scaledDotProductAttention(sequence.queries, sequence.keys, sequence.values, sequence.scale,
                                             nd::fast::MaskMode::array(mask));
}

/// Runs the sequence through the cache in blocks of the given sizes (the
/// rest one token at a time), taking each block's mask from the cache, and
/// returns the outputs joined along the position axis.
inline nd::Array attendThroughCache(KVCache& cache, const Sequence& sequence,
                                    const std::vector<std::int64_t>& blocks = {},
                                    std::optional<std::int64_t> windowSize = std::nullopt) {
  std::vector<nd::Array> outputs;
  std::int64_t at = 0;
  std::size_t block = 0;
  while (at < sequence.length()) {
    const std::int64_t size = block < blocks.size() ? blocks[block++] : 1;
    const Sequence step = sequence.positions(at, at + size);
    const nd::fast::MaskMode mask = cache.makeMask(size, windowSize, false);
    outputs.push_back(attentionWithCacheUpdate(step.queries, step.keys, step.values, &cache, step.scale, mask));
    at += size;
  }
  return nd::concatenate(outputs, 2);
}

inline double maxDifference(const nd::Array& a, const nd::Array& b) {
  return nd::max(nd::abs(a.astype(nd::Dtype::float32) - b.astype(nd::Dtype::float32))).item<double>();
}

}  // namespace zizezuderar::testing
