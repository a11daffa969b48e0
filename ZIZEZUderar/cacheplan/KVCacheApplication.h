// Bringing a list of layer caches into line with a KV-cache configuration:
// a validation that refuses caches which cannot realise it (the rewind
// reserve, the capacity, then the strategy under the compatibility policy),
// a validated application that converts every plain layer past the
// compression start and counts what happened, and a fast application that
// only converts.
//
// Only the validation throws (KVCacheConfigurationError), always before the
// first conversion, so a refused configuration leaves the caches as they
// were. The operations keep no state; the caller keeps the terminal flag.
#pragma once

#include <cstdint>
#include <vector>

#include "ZIZEZUderar/cache/KVCache.h"
#include "ZIZEZUderar/cacheplan/KVCacheConfiguration.h"
#include "ZIZEZUderar/cacheplan/KVCacheStatus.h"

namespace zizezuderar {

struct KVCacheApplicationResult {
  /// Layers this application turned from plain into compressed or quantised.
  std::int64_t convertedLayerCount = 0;
  /// Layers that could already take the strategy before it.
  std::int64_t alreadyCompatibleLayerCount = 0;
  /// Layers still short of the compression start afterwards.
  std::int64_t pendingLayerCount = 0;
  /// The statuses of the layers skipped afterwards, in layer order.
  std::vector<KVCacheLayerStatus> skipped;

  bool operator==(const KVCacheApplicationResult&) const = default;
};

struct KVCacheValidatedApplication {
  KVCacheApplicationResult result;
  /// True when no plain layer is left waiting for the compression start.
  bool isTerminal = false;
};

void validateKVCacheCompatibility(const KVCacheArray& caches, const KVCacheConfiguration& configuration);

KVCacheValidatedApplication applyKVCacheConfigurationValidated(KVCacheArray& caches,
                                                               const KVCacheConfiguration& configuration);

KVCacheApplicationResult applyKVCacheConfiguration(KVCacheArray& caches, const KVCacheConfiguration& configuration);

/// Converts only: no validation, no counts; returns the terminal flag.
bool applyKVCacheConfigurationFast(KVCacheArray& caches, const KVCacheConfiguration& configuration);

}  // namespace zizezuderar
