// KVCacheLeaf: one cache of a model's cache tree that is not a cache list,
// with the path of indices that leads to it (the index in the model's cache
// array, then the index inside each enclosing list), and its kind.
//
// AuxiliaryKVCache marks caches that the tree walk skips: they are neither
// leaves nor rewritten.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ZIZEZUderar/cache/KVCache.h"

namespace zizezuderar {

class AuxiliaryKVCache {
 public:
  virtual ~AuxiliaryKVCache() = default;
};

using KVCachePath = std::vector<std::int64_t>;

struct KVCacheLeaf {
  /// What a leaf holds, tested in this order (the first match decides):
  ///   stateSpace          arrays and Mamba caches and their subclasses
  ///   rotating            RotatingKVCache
  ///   turboQuant          a DeferredCompressionKVCache (rotation-and-codebook)
  ///   varianceNormalized  a KVCacheAttentionProtocol cache
  ///   quantized           QuantizedKVCache
  ///   simple              KVCacheSimple and its subclasses (chunked)
  ///   other               anything else
  /// The cache itself is the payload: cast `cache` to the kind's class.
  enum class Kind { stateSpace, rotating, turboQuant, varianceNormalized, quantized, simple, other };

  KVCachePath path;
  std::shared_ptr<KVCache> cache;

  Kind kind() const;
};

}  // namespace zizezuderar
