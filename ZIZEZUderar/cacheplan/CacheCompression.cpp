#include "ZIZEZUderar/cacheplan/CacheCompression.h"

#include <algorithm>
#include <functional>
#include <mutex>

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "ZIZEZUderar/cache/CacheList.h"
#include "ZIZEZUderar/cache/KVCacheLeaf.h"
#include "ZIZEZUderar/cache/KVCacheSimple.h"
#include "ZIZEZUderar/cache/KVCacheTree.h"
#include "ZIZEZUderar/cache/QuantizedKVCache.h"
#include "ZIZEZUderar/cacheplan/CompressedCacheSchemes.h"
#include "ZIZEZUderar/cacheplan/GenerateParameters.h"

namespace zizezuderar {
namespace {

// The conversion of one plain leaf past the start; nullptr keeps it plain.
using PlainConversion = std::function<std::shared_ptr<KVCache>(const KVCacheLeaf&)>;

// Replaces every plain leaf past the start by its conversion; returns
// whether no plain leaf is left at or below the start.
bool convertPlainLeaves(KVCacheArray& caches, std::int64_t compressionStart, const PlainConversion& convert) {
  bool pending = false;
  const auto transform = [&](const KVCacheLeaf& leaf) -> std::shared_ptr<KVCache> {
    if (leaf.kind() != KVCacheLeaf::Kind::simple) return leaf.cache;
    if (leaf.cache->offset() <= compressionStart) {
      pending = true;
      return leaf.cache;
    }
    auto converted = convert(leaf);
    return converted ? converted : leaf.cache;
  };
  for (std::size_t i = 0; i < caches.size(); ++i) {
    const KVCachePath path{static_cast<std::int64_t>(i)};
    if (auto* list = dynamic_cast<CacheList*>(caches[i].get())) {
      list->rewriteLeaves(path, transform);
    } else if (!dynamic_cast<const AuxiliaryKVCache*>(caches[i].get())) {
      caches[i] = transform(KVCacheLeaf{path, caches[i]});
    }
  }
  return !pending;
}

std::shared_ptr<KVCache> quantized(const KVCache& cache, std::int64_t groupSize, std::int64_t bits) {
  try {
    return dynamic_cast<const KVCacheSimple&>(cache).toQuantized(groupSize, bits);
  } catch (const KVCacheError&) {
    return nullptr;  // No group size suits the head sizes: the cache stays plain.
  }
}

// Tells once per process that rotating layers keep full precision under
// rotation-and-codebook compression.
void noteRotatingLayersStayUncompressed() {
  static std::once_flag noted;
  std::call_once(noted, [] {
    auto logger = spdlog::get("kv-cache-compression");
    if (!logger) logger = spdlog::stderr_logger_mt("kv-cache-compression");
    logger->info("Rotating KV-cache layers stay uncompressed under turbo-quant compression.");
  });
}

}  // namespace

bool maybeAffineQuantizeKVCache(KVCacheArray& caches, std::int64_t bits, std::int64_t groupSize,
                                std::int64_t compressionStart) {
  return convertPlainLeaves(caches, compressionStart,
                            [&](const KVCacheLeaf& leaf) { return quantized(*leaf.cache, groupSize, bits); });
}

bool maybeTurboQuantizeKVCache(KVCacheArray& caches, std::int64_t keyBits, std::int64_t valueBits,
                               std::int64_t quantizedKVStart) {
  const auto leaves = KVCacheTree::leaves(caches);
  if (std::any_of(leaves.begin(), leaves.end(),
                  [](const auto& leaf) { return leaf.kind() == KVCacheLeaf::Kind::rotating; })) {
    noteRotatingLayersStayUncompressed();
  }
  const auto protectedPaths = KVCacheTree::turboQuantProtectedPaths(leaves, keyBits, valueBits);
  return convertPlainLeaves(caches, quantizedKVStart, [&](const KVCacheLeaf& leaf) -> std::shared_ptr<KVCache> {
    if (!protectedPaths.contains(leaf.path)) return nullptr;
    return quantized(*leaf.cache, 64, 8);
  });
}

bool maybeVarianceNormalizeKVCache(KVCacheArray& caches, std::int64_t keyBits, std::int64_t valueBits,
                                   std::int64_t tileSize, std::int64_t sinkhornIterations,
                                   std::int64_t compressionStart) {
  (void)keyBits;
  (void)valueBits;
  (void)tileSize;
  (void)sinkhornIterations;
  return convertPlainLeaves(caches, compressionStart, [](const KVCacheLeaf&) { return nullptr; });
}

bool convertForStrategy(KVCacheArray& caches, const KVCacheConfiguration::Strategy& strategy) {
  return std::visit(
      [&](const auto& payload) {
        using T = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<T, AffineKVCacheConfiguration>) {
          return maybeAffineQuantizeKVCache(caches, payload.bits, payload.groupSize, payload.compressionStart);
        } else if constexpr (std::is_same_v<T, TurboQuantKVCacheConfiguration>) {
          return maybeTurboQuantizeKVCache(caches, payload.keyPrecision.bitWidth, payload.valuePrecision.bitWidth,
                                           payload.compressionStart);
        } else if constexpr (std::is_same_v<T, VarianceNormalizedKVCacheConfiguration>) {
          return maybeVarianceNormalizeKVCache(caches, payload.keyBits, payload.valueBits, payload.tileSize,
                                               payload.sinkhornIterations, payload.compressionStart);
        } else {
          return true;
        }
      },
      strategy.storage);
}

void maybeQuantizeKVCache(KVCacheArray& caches, std::optional<std::int64_t> kvBits, std::int64_t kvGroupSize,
                          std::int64_t quantizedKVStart, const std::optional<std::string>& kvScheme) {
  if (kvScheme && !resolveAffineScheme(kvScheme) && !resolveTurboScheme(kvScheme) &&
      !resolveVarianceNormalizedScheme(kvScheme)) {
    return;
  }
  GenerateParameters parameters;
  parameters.kvBits = kvBits;
  parameters.kvGroupSize = kvGroupSize;
  parameters.quantizedKVStart = quantizedKVStart;
  parameters.kvScheme = kvScheme;
  std::optional<KVCacheConfiguration> configuration;
  try {
    configuration = parameters.kvCachePlan().configuration();
  } catch (const KVCacheConfigurationError&) {
    return;
  }
  if (!configuration) return;
  convertForStrategy(caches, configuration->strategy);
}

}  // namespace zizezuderar
