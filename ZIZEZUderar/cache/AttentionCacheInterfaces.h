// Interfaces of caches that take part in attention themselves, adopted beside
// KVCache by compressed caches:
//
//   SharedAttentionKVCache    appends keys and values to the cache's own
//                             storage and attends over it, as two calls
//   KVCacheAttentionProtocol  appends and attends in one call
//   DeferredCompressionKVCache a shared-attention cache that holds a prompt
//                             raw until its first single-token step, when it
//                             compresses that prefix once (`isCompressed`)
//
// The attention entry point (attention/AttentionWithCache.h) routes by them.
#pragma once

#include "array/Array.h"
#include "array/Fast.h"

namespace zizezuderar {

class SharedAttentionKVCache {
 public:
  virtual ~SharedAttentionKVCache() = default;
  /// Appends keys [B, Hkv, L, Dk] and values [B, Hkv, L, Dv].
  virtual void updateForAttention(const nd::Array& keys, const nd::Array& values) = 0;
  /// Attention of queries [B, Hq, L, D] over everything held: [B, Hq, L, Dv].
  virtual nd::Array attend(const nd::Array& queries, float scale, const nd::fast::MaskMode& mask) = 0;
};

class KVCacheAttentionProtocol {
 public:
  virtual ~KVCacheAttentionProtocol() = default;
  /// Appends the keys and values and returns the queries' attention over the
  /// whole cache.
  virtual nd::Array updateAndAttend(const nd::Array& queries, const nd::Array& keys, const nd::Array& values,
                                    float scale, const nd::fast::MaskMode& mask) = 0;
};

class DeferredCompressionKVCache : public SharedAttentionKVCache {
 public:
  /// False until the raw prefix has been compressed; never reset.
  virtual bool isCompressed() const = 0;
};

}  // namespace zizezuderar
