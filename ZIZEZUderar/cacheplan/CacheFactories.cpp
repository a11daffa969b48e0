#include "ZIZEZUderar/cacheplan/CacheFactories.h"

#include <limits>

#include "ZIZEZUderar/ProgrammingError.h"
#include "ZIZEZUderar/cache/KVCacheSimple.h"

namespace zizezuderar {
namespace {

constexpr std::int64_t kStep = 256;

// The capacity a global-attention layer is bounded by, after the rewind
// check; absent: the layer grows without bound.
std::optional<KVCacheConfiguration::Capacity> attentionCapacity(const GenerateParameters* parameters) {
  if (!parameters) return std::nullopt;
  const auto configuration = parameters->resolvedKVCacheConfiguration();
  if (!configuration || !configuration->capacity) return std::nullopt;
  if (configuration->rewind) configuration->rewind->validate(configuration->capacity->maxTokens);
  return configuration->capacity;
}

std::int64_t effectiveSlidingWindow(const GenerateParameters* parameters, std::int64_t window) {
  if (window < 1) throw KVCacheConfigurationError::invalidSlidingWindow(window);
  if (!parameters) return window;
  (void)parameters->kvCachePlan();
  if (parameters->maxKVSize && *parameters->maxKVSize < window) window = *parameters->maxKVSize;
  if (parameters->kvCache && parameters->kvCache->rewind) parameters->kvCache->rewind->validate(window);
  return window;
}

}  // namespace

std::shared_ptr<RotatingKVCache> makeRotatingCache(const KVCacheConfiguration::Capacity& capacity,
                                                   std::int64_t rewindCapacity) {
  if (rewindCapacity < 0 || std::numeric_limits<std::int64_t>::max() - rewindCapacity < capacity.maxTokens) {
    stopOnProgrammingError("A rotating cache's rewind reserve must be non-negative and fit beside its window");
  }
  auto cache = std::make_shared<RotatingKVCache>(capacity.maxTokens, capacity.preservedPrefixTokens, kStep,
                                                 rewindCapacity);
  cache->setCapacityOrigin(CapacityOrigin::requested);
  return cache;
}

std::shared_ptr<KVCache> makeAttentionKVCache(const GenerateParameters* parameters) {
  const auto capacity = attentionCapacity(parameters);
  if (!capacity) return std::make_shared<KVCacheSimple>();
  return makeRotatingCache(*capacity, parameters->rewindReserve());
}

CacheLayerKind attentionCacheKind(const GenerateParameters* parameters) {
  const auto capacity = attentionCapacity(parameters);
  if (!capacity) return CacheLayerKind::attention(std::nullopt);
  return CacheLayerKind::rotatingAttention(capacity->maxTokens, capacity->preservedPrefixTokens);
}

std::shared_ptr<KVCache> makeSlidingWindowKVCache(const GenerateParameters* parameters, std::int64_t window) {
  const std::int64_t effective = effectiveSlidingWindow(parameters, window);
  return std::make_shared<RotatingKVCache>(effective, 0, kStep, parameters ? parameters->rewindReserve() : 0);
}

CacheLayerKind slidingWindowCacheKind(const GenerateParameters* parameters, std::int64_t window) {
  return CacheLayerKind::rotatingAttention(effectiveSlidingWindow(parameters, window), 0);
}

std::shared_ptr<KVCache> makeHybridAttentionKVCache(const GenerateParameters* parameters,
                                                    std::optional<std::int64_t> slidingWindow, bool usesSlidingWindow) {
  if (usesSlidingWindow && slidingWindow) return makeSlidingWindowKVCache(parameters, *slidingWindow);
  return makeAttentionKVCache(parameters);
}

CacheLayerKind hybridAttentionCacheKind(const GenerateParameters* parameters,
                                        std::optional<std::int64_t> slidingWindow, bool usesSlidingWindow) {
  if (usesSlidingWindow && slidingWindow) return slidingWindowCacheKind(parameters, *slidingWindow);
  return attentionCacheKind(parameters);
}

KVCacheArray makeAttentionKVCaches(std::int64_t layerCount, const GenerateParameters* parameters) {
  KVCacheArray caches;
  for (std::int64_t layer = 0; layer < layerCount; ++layer) caches.push_back(makeAttentionKVCache(parameters));
  return caches;
}

}  // namespace zizezuderar
