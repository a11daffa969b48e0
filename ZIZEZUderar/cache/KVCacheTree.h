// The cache tree: a model's caches (one per layer, some of them cache lists)
// walked as leaves, each with its path, and the attention leaves that
// rotation-and-codebook compression must leave at 8-bit affine precision.
// Pure functions over the caches; they change nothing.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "ZIZEZUderar/cache/KVCache.h"
#include "ZIZEZUderar/cache/KVCacheLeaf.h"

namespace zizezuderar::KVCacheTree {

/// Every leaf, depth first, children in index order; lists are opened,
/// auxiliary caches skipped.
std::vector<KVCacheLeaf> leaves(const KVCacheArray& caches);

/// The paths of the first and last two (or, with 2–3 eligible leaves, the
/// first and last one) attention leaves — turboQuant, quantized or simple —
/// unless keyBits is outside 1…7 and valueBits above 2 (then none).
std::set<KVCachePath> turboQuantProtectedPaths(const std::vector<KVCacheLeaf>& leaves, std::int64_t keyBits,
                                               std::int64_t valueBits);

}  // namespace zizezuderar::KVCacheTree
