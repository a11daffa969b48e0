#include "ZIZEZUderar/cacheplan/KVCacheApplication.h"

#include <algorithm>
#include <functional>

#include "ZIZEZUderar/cache/ArraysCache.h"
#include "ZIZEZUderar/cache/AttentionCacheInterfaces.h"
#include "ZIZEZUderar/cache/KVCacheSimple.h"
#include "ZIZEZUderar/cache/KVCacheTree.h"
#include "ZIZEZUderar/cache/QuantizedKVCache.h"
#include "ZIZEZUderar/cache/RotatingKVCache.h"
#include "ZIZEZUderar/cacheplan/CacheCompression.h"

namespace zizezuderar {
namespace {

using Error = KVCacheConfigurationError;

bool isCompressed(const KVCache& cache) {
  return dynamic_cast<const QuantizedKVCache*>(&cache) || dynamic_cast<const DeferredCompressionKVCache*>(&cache) ||
         dynamic_cast<const KVCacheAttentionProtocol*>(&cache);
}

std::int64_t countWhere(const std::vector<KVCacheLeaf>& leaves, const std::function<bool(const KVCacheLeaf&)>& test) {
  return std::count_if(leaves.begin(), leaves.end(), test);
}

}  // namespace

void validateKVCacheCompatibility(const KVCacheArray& caches, const KVCacheConfiguration& configuration) {
  const auto leaves = KVCacheTree::leaves(caches);
  if (configuration.rewind) {
    const std::int64_t reserve = configuration.rewind->maxTokens;
    const std::int64_t shortOfReserve = countWhere(leaves, [&](const KVCacheLeaf& leaf) {
      const auto* rotating = dynamic_cast<const RotatingKVCache*>(leaf.cache.get());
      return rotating && rotating->rewindCapacity() < reserve;
    });
    if (shortOfReserve > 0) throw Error::incompatibleRewindCapacity(reserve, shortOfReserve);
  }
  if (configuration.capacity) {
    const auto& capacity = *configuration.capacity;
    const std::int64_t unrealised = countWhere(leaves, [&](const KVCacheLeaf& leaf) {
      if (dynamic_cast<const ArraysCache*>(leaf.cache.get())) return false;
      if (const auto* rotating = dynamic_cast<const RotatingKVCache*>(leaf.cache.get())) {
        if (rotating->capacityOrigin() == CapacityOrigin::modelNative) return false;
        return rotating->maxCacheSize() != capacity.maxTokens || rotating->keep() != capacity.preservedPrefixTokens;
      }
      return true;
    });
    if (unrealised > 0) throw Error::incompatibleCapacity(capacity.maxTokens, unrealised);
  }
  const KVCacheStrategyIdentifier identifier = configuration.strategy.identifier();
  if (configuration.strategy.isFullPrecision()) {
    const std::int64_t compressed =
        countWhere(leaves, [](const KVCacheLeaf& leaf) { return isCompressed(*leaf.cache); });
    if (compressed > 0) throw Error::incompatibleLayers(identifier.rawValue, compressed);
    return;
  }
  const auto protectedPaths = protectedPathsFor(leaves, configuration);
  std::int64_t supported = 0;
  std::int64_t unsupported = 0;
  for (const auto& leaf : leaves) {
    const auto answer = leafSupports(leaf, configuration, protectedPaths);
    if (!answer) continue;
    (*answer ? supported : unsupported) += 1;
  }
  using Policy = KVCacheConfiguration::CompatibilityPolicy;
  if (configuration.compatibility == Policy::allowPartial) return;
  if (configuration.compatibility == Policy::requireAllLayers && supported > 0) {
    if (unsupported > 0) throw Error::incompatibleLayers(identifier.rawValue, unsupported);
    return;
  }
  if (supported == 0) throw Error::noCompatibleLayers(identifier.rawValue);
}

KVCacheValidatedApplication applyKVCacheConfigurationValidated(KVCacheArray& caches,
                                                               const KVCacheConfiguration& configuration) {
  validateKVCacheCompatibility(caches, configuration);
  const auto before = KVCacheTree::leaves(caches);
  const bool isTerminal = convertForStrategy(caches, configuration.strategy);
  const auto after = KVCacheTree::leaves(caches);
  const auto report = kvCacheRuntimeReport(caches, configuration);

  KVCacheValidatedApplication application;
  application.isTerminal = isTerminal;
  auto& result = application.result;
  for (std::size_t i = 0; i < std::min(before.size(), after.size()); ++i) {
    if (before[i].kind() == KVCacheLeaf::Kind::simple && isCompressed(*after[i].cache)) ++result.convertedLayerCount;
  }
  const auto protectedPaths = protectedPathsFor(before, configuration);
  for (const auto& leaf : before) {
    if (leaf.kind() == KVCacheLeaf::Kind::simple) {
      result.alreadyCompatibleLayerCount += configuration.strategy.isFullPrecision() ? 1 : 0;
    } else if (leafSupports(leaf, configuration, protectedPaths) == true) {
      ++result.alreadyCompatibleLayerCount;
    }
  }
  result.pendingLayerCount = report.pendingLayerCount();
  for (const auto& layer : report.layers) {
    if (layer.state == KVCacheLayerStatus::State::skipped) result.skipped.push_back(layer);
  }
  return application;
}

KVCacheApplicationResult applyKVCacheConfiguration(KVCacheArray& caches, const KVCacheConfiguration& configuration) {
  return applyKVCacheConfigurationValidated(caches, configuration).result;
}

bool applyKVCacheConfigurationFast(KVCacheArray& caches, const KVCacheConfiguration& configuration) {
  return convertForStrategy(caches, configuration.strategy);
}

}  // namespace zizezuderar
