// GenerateParameters: one generation's settings. This layer reads only the
// KV-cache ones: the typed request `kvCache`, or the loose fields (maxKVSize,
// kvBits, kvGroupSize, quantizedKVStart, kvScheme) that older callers set.
// Setting both forms is refused when the request is resolved.
//
// Resolution turns either form into one KVCacheConfiguration and one
// KVCachePlan; it never changes the parameters and throws
// KVCacheConfigurationError before anything else happens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ZIZEZUderar/cacheplan/KVCacheConfiguration.h"
#include "ZIZEZUderar/cacheplan/KVCachePlan.h"

namespace zizezuderar {

struct GenerateParameters {
  /// Loose capacity in tokens; also narrows larger sliding windows.
  std::optional<std::int64_t> maxKVSize;
  /// The typed request; its rewind sizes the reserve of new rotating caches.
  std::optional<KVCacheConfiguration> kvCache;
  std::optional<std::int64_t> kvBits;
  std::int64_t kvGroupSize = 64;
  std::int64_t quantizedKVStart = 0;
  /// "affine4", "affine8", a turbo or a variance-normalised scheme name.
  std::optional<std::string> kvScheme;

  /// Whether every loose KV-cache field is at its default.
  bool looseKVFieldsUntouched() const;

  /// The typed request, or the configuration the loose fields describe
  /// (absent when they ask for nothing).
  std::optional<KVCacheConfiguration> resolvedKVCacheConfiguration() const;
  /// The resolved configuration with where it came from.
  KVCachePlan kvCachePlan() const;
  /// The resolved capacity; throws invalidRewindCapacity when it and the
  /// rewind reserve overflow together.
  std::optional<KVCacheConfiguration::Capacity> effectiveKVCacheCapacity() const;
  /// The rewind reserve of the typed request; 0 without one.
  std::int64_t rewindReserve() const;
};

}  // namespace zizezuderar
