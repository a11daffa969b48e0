// Operations on a whole prompt cache (a generation's caches, one per layer):
// making a fresh list for a layer count, trimming the same number of newest
// tokens off every cache, rewinding every cache after rejected speculative
// tokens (a Mamba cache by its one-token checkpoint), and dropping those
// checkpoints. They hold no state and never throw except where stated: a
// count they cannot honour gives 0 and leaves the caches as they were.
//
// Threads: they change the caches in place without locking; the caller owns
// the caches of one generation.
#pragma once

#include <cstdint>
#include <optional>

#include "ZIZEZUderar/cache/KVCache.h"

namespace zizezuderar {

/// False for a negative count, true for an empty list, otherwise whether
/// every cache can trim that many tokens (its maxTrimCount).
bool canTrimPromptCache(const KVCacheArray& caches, std::int64_t numTokens);

/// Trims every cache by the count (cut down to the smallest leaf offset when
/// the caches cannot trim that many); returns what the first cache reports.
std::int64_t trimPromptCache(KVCacheArray& caches, std::int64_t numTokens);

/// Takes the newest count tokens back from every cache, or from none: a
/// trimmable cache needs that many positions (and a rewindable convolution
/// cache that much history); a cache that cannot be trimmed must be a Mamba
/// cache holding a checkpoint, and the count 1. Returns the count (the count
/// itself for an empty list), or 0 when nothing was done.
std::int64_t rewindSpeculativePromptCache(KVCacheArray& caches, std::int64_t numTokens);

/// Drops the speculative checkpoint of every top-level Mamba cache.
void discardSpeculativePromptCacheCheckpoints(KVCacheArray& caches);

/// `numLayers` caches made as makeAttentionKVCache makes them for default
/// parameters with the given maxKVSize (none without a bound). Throws
/// KVCacheConfigurationError invalidCapacity for a bound below 1 when there
/// is a layer, std::invalid_argument for a negative layer count.
KVCacheArray makePromptCacheWithLayerCount(std::int64_t numLayers, std::optional<std::int64_t> maxKVSize);

}  // namespace zizezuderar
