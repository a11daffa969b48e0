// Per-layer cache factories: which cache an attention layer gets for given
// generation parameters, so that a requested capacity or rewind reserve
// reaches every layer alike. A global-attention layer gets a growable
// KVCacheSimple, or a rotating cache bounded by the requested capacity; a
// sliding-window layer gets a rotating cache of its own window, narrowed by
// the loose maxKVSize, with the rewind reserve beside the window. Each
// factory has a twin that reports the layer's CacheLayerKind without
// allocating.
//
// Absent parameters mean no configuration applies. Every check (the window,
// resolving the parameters, the rewind overflow) runs before anything is
// built; errors are KVCacheConfigurationError, passed on unchanged. The
// strategy and the compatibility policy are not looked at here: compression
// is applied later, once a plain cache passes its compression start.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "ZIZEZUderar/cache/KVCache.h"
#include "ZIZEZUderar/cache/RotatingKVCache.h"
#include "ZIZEZUderar/cacheplan/CacheLayerKind.h"
#include "ZIZEZUderar/cacheplan/GenerateParameters.h"

namespace zizezuderar {

/// A new empty rotating cache with window maxTokens, keep the preserved
/// prefix, step 256, the given reserve and capacity origin `requested`.
/// REQUIRES: reserve ≥ 0 and window + reserve within the signed 64-bit range.
std::shared_ptr<RotatingKVCache> makeRotatingCache(const KVCacheConfiguration::Capacity& capacity,
                                                   std::int64_t rewindCapacity = 0);

std::shared_ptr<KVCache> makeAttentionKVCache(const GenerateParameters* parameters);
CacheLayerKind attentionCacheKind(const GenerateParameters* parameters);

/// `window` is the layer's own sliding window; below 1 throws
/// invalidSlidingWindow, with or without parameters.
std::shared_ptr<KVCache> makeSlidingWindowKVCache(const GenerateParameters* parameters, std::int64_t window);
CacheLayerKind slidingWindowCacheKind(const GenerateParameters* parameters, std::int64_t window);

/// The sliding-window factory when the layer uses its present window,
/// otherwise the attention factory.
std::shared_ptr<KVCache> makeHybridAttentionKVCache(const GenerateParameters* parameters,
                                                    std::optional<std::int64_t> slidingWindow, bool usesSlidingWindow);
CacheLayerKind hybridAttentionCacheKind(const GenerateParameters* parameters,
                                        std::optional<std::int64_t> slidingWindow, bool usesSlidingWindow);

/// One attention cache per layer, each made by makeAttentionKVCache (the
/// parameters resolved again for every layer); the first error ends it.
KVCacheArray makeAttentionKVCaches(std::int64_t layerCount, const GenerateParameters* parameters);

}  // namespace zizezuderar
