#include "ZIZEZUderar/cacheplan/PromptCacheOperations.h"

#include <algorithm>
#include <stdexcept>

#include "ZIZEZUderar/cache/ArraysCache.h"
#include "ZIZEZUderar/cache/KVCacheTree.h"
#include "ZIZEZUderar/cache/PromptCacheInteger.h"
#include "ZIZEZUderar/cache/RewindableConvolutionCache.h"
#include "ZIZEZUderar/cacheplan/CacheFactories.h"

namespace zizezuderar {

bool canTrimPromptCache(const KVCacheArray& caches, std::int64_t numTokens) {
  if (numTokens < 0) return false;
  return std::all_of(caches.begin(), caches.end(),
                     [&](const auto& cache) { return cache->maxTrimCount() >= numTokens; });
}

std::int64_t trimPromptCache(KVCacheArray& caches, std::int64_t numTokens) {
  if (numTokens <= 0 || caches.empty()) return 0;
  if (!canTrimPromptCache(caches, numTokens)) {
    const auto leaves = KVCacheTree::leaves(caches);
    if (leaves.empty()) return 0;
    const auto smallest = std::min_element(leaves.begin(), leaves.end(), [](const auto& a, const auto& b) {
                            return a.cache->offset() < b.cache->offset();
                          })->cache->offset();
    if (smallest < 1) return 0;
    numTokens = std::min(numTokens, smallest);
    if (!canTrimPromptCache(caches, numTokens)) return 0;
  }
  std::int64_t first = 0;
  for (std::size_t i = 0; i < caches.size(); ++i) {
    const std::int64_t trimmed = caches[i]->trim(numTokens);
    if (i == 0) first = trimmed;
  }
  return first;
}

std::int64_t rewindSpeculativePromptCache(KVCacheArray& caches, std::int64_t numTokens) {
  if (numTokens < 1) return 0;
  if (caches.empty()) return numTokens;
  for (const auto& cache : caches) {
    if (cache->isTrimmable()) {
      if (cache->offset() < numTokens || !canRewindConvolutionCache(*cache, numTokens)) return 0;
    } else {
      const auto* mamba = dynamic_cast<const MambaCache*>(cache.get());
      if (numTokens != 1 || !mamba || !mamba->hasSpeculativeCheckpoint()) return 0;
    }
  }
  // Every cache passed its check; a trim that still removes fewer tokens
  // breaks the cache's own contract, and the least count removed is reported.
  std::int64_t rewound = numTokens;
  for (auto& cache : caches) {
    if (cache->isTrimmable()) {
      rewound = std::min(rewound, cache->trim(numTokens));
    } else {
      static_cast<MambaCache&>(*cache).restoreSpeculativeCheckpoint();
    }
  }
  return rewound;
}

void discardSpeculativePromptCacheCheckpoints(KVCacheArray& caches) {
  for (auto& cache : caches) {
    if (auto* mamba = dynamic_cast<MambaCache*>(cache.get())) mamba->discardSpeculativeCheckpoint();
  }
}

KVCacheArray makePromptCacheWithLayerCount(std::int64_t numLayers, std::optional<std::int64_t> maxKVSize) {
  if (numLayers < 0) {
    throw std::invalid_argument("A prompt cache needs a non-negative layer count; received " +
                                decimalText(numLayers) + ".");
  }
  if (!maxKVSize) return makeAttentionKVCaches(numLayers, nullptr);
  GenerateParameters parameters;
  parameters.maxKVSize = maxKVSize;
  return makeAttentionKVCaches(numLayers, &parameters);
}

}  // namespace zizezuderar
