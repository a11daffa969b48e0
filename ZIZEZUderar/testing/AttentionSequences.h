// Test stand-ins for the cache and attention tests: seeded random
// sequences of queries, keys and values, step-by-step decoding through a
// cache, and the full-sequence reference it must match.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ZIZEZUderar/cache/KVCache.h"
#include "array/Array.h"

namespace zizezuderar::testing {

/// Standard-normal values from a fixed seed.
nd::Array randomArray(const nd::Shape& shape, std::uint64_t seed);

/// Queries, keys and values of one layer over a whole sequence.
struct Sequence {
  nd::Array queries;  // [B, Hq, n, D]
  nd::Array keys;     // [B, Hkv, n, D]
  nd::Array values;   // [B, Hkv, n, Dv]
  float scale;

  std::int64_t length() const { return keys.dim(2); }
  /// Positions [start, stop) of all three.
  Sequence positions(std::int64_t start, std::int64_t stop) const;
};

Sequence makeSequence(std::int64_t length, std::int64_t headDim = 64, std::int64_t queryHeads = 4,
                      std::int64_t keyValueHeads = 2, std::uint64_t seed = 7);

/// Attention of every position over the whole sequence, causal, optionally
/// limited to a window of the most recent positions.
nd::Array fullAttention(const Sequence& sequence, std::optional<std::int64_t> window = std::nullopt);

/// Runs the sequence through the cache in blocks of the given sizes (the
/// rest one token at a time), taking each block's mask from the cache, and
/// returns the outputs joined along the position axis.
nd::Array attendThroughCache(KVCache& cache, const Sequence& sequence, const std::vector<std::int64_t>& blocks = {},
                             std::optional<std::int64_t> windowSize = std::nullopt);

/// The largest element-wise difference, in float32.
double maxDifference(const nd::Array& a, const nd::Array& b);

}  // namespace zizezuderar::testing
