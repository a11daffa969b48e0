// Attention masks for new positions: the causal mask array, the base rule
// that picks a mask mode for a cache at some offset, and the forms the
// architectures call with their hidden states. Pure functions; any thread.
//
// A mask array from createCausalMask is boolean, [n, offset + n] (rows the new
// positions, columns every position), or [batch, 1, n, offset + n] with
// per-sequence lengths; true means the row may attend to the column.
#pragma once

#include <cstdint>
#include <optional>

#include "ZIZEZUderar/cache/KVCache.h"
#include "array/Array.h"
#include "array/Fast.h"

namespace zizezuderar {

/// REQUIRES: n ≥ 0, offset ≥ 0, offset + n ≤ 2,147,483,647.
nd::Array createCausalMask(std::int64_t n, std::int64_t offset, std::optional<std::int64_t> windowSize,
                           const std::optional<nd::Array>& lengths);

/// The base rule: `none` for one position; `array` of the causal mask when
/// asked for one or when a window shorter than n must be enforced; else
/// `causal`.
nd::fast::MaskMode baseAttentionMask(std::int64_t n, std::int64_t offset, std::optional<std::int64_t> windowSize,
                                     bool returnArray);

/// The cache's own mask rule, or the base rule at offset 0 without a cache.
nd::fast::MaskMode makeAttentionMask(std::int64_t n, const KVCache* cache, std::optional<std::int64_t> windowSize,
                                     bool returnArray);

/// makeAttentionMask with n = the positions of hidden states [B, L, width].
nd::fast::MaskMode createAttentionMask(const nd::Array& hiddenStates, const KVCache* cache,
                                       std::optional<std::int64_t> windowSize, bool returnArray);

/// The first cache of the list decides (its mask with no window). Without
/// caches: `none` for one position, else the causal array (returnArray) or
/// `causal`.
nd::fast::MaskMode createAttentionMask(const nd::Array& hiddenStates, const KVCacheArray* caches, bool returnArray);

/// An explicit mask array, for models that need one: absent for fewer than
/// two positions; the first cache's array mask when it gives one; otherwise
/// the n × n causal mask.
std::optional<nd::Array> createAttentionMask(const nd::Array& hiddenStates, const KVCacheArray* caches);

}  // namespace zizezuderar
