// Attention over a layer's cache: the one entry point every attention layer
// calls with its new keys and values, the split form for layers that share
// keys and values (AttentionKVState), and the explicit score and value
// products with grouped-query heads.
//
// Shapes: queries [B, Hq, L, D], keys [B, Hkv, L, D], values [B, Hkv, L, Dv];
// Hq a multiple of Hkv. Results [B, Hq, L, Dv]. The functions mutate only the
// cache they are given; a key-value head count of 0 stops the process.
#pragma once

#include <cstdint>
#include <memory>
#include <variant>

#include "ZIZEZUderar/cache/KVCache.h"
#include "ZIZEZUderar/cache/QuantizedKVCache.h"
#include "array/Array.h"
#include "array/Fast.h"

namespace zizezuderar {

/// Stores the keys and values in the cache (when given) and returns the
/// queries' attention over everything it holds, routed by the cache's kind:
/// none, deferred-compression, update-and-attend, quantised, or plain.
nd::Array attentionWithCacheUpdate(const nd::Array& queries, const nd::Array& keys, const nd::Array& values,
                                   KVCache* cache, float scale, const nd::fast::MaskMode& mask);

/// False for quantised and deferred-compression caches, true otherwise.
bool usesPlainAttentionCacheRoute(const KVCache& cache);

/// What one layer stored, for any number of layers to attend over.
class AttentionKVState {
 public:
  struct Regular {
    nd::Array keys;
    nd::Array values;
  };
  struct Quantized {
    nd::QuantizedArrays keys;
    nd::QuantizedArrays values;
    std::int64_t groupSize;
    std::int64_t bits;
    nd::QuantizationMode mode;
  };
  /// A cache that attends over its own storage; sequenceLength is its offset
  /// right after the update.
  struct Native {
    std::shared_ptr<KVCache> cache;
    std::int64_t sequenceLength;
  };

  /// Stores the keys and values in the cache (when given).
  static AttentionKVState update(const nd::Array& keys, const nd::Array& values, const std::shared_ptr<KVCache>& cache);

  std::int64_t sequenceLength() const;
  /// REQUIRES for a native state: the cache has not been updated since.
  nd::Array attend(const nd::Array& queries, float scale, const nd::fast::MaskMode& mask) const;

  const std::variant<Regular, Quantized, Native>& value() const noexcept { return value_; }

 private:
  explicit AttentionKVState(std::variant<Regular, Quantized, Native> value) : value_(std::move(value)) {}
  std::variant<Regular, Quantized, Native> value_;
};

/// The mask applied to scores whose last two axes are [L, S]: a boolean
/// mask keeps scores where true, any other mask is added; `causal` lets query
/// i see keys 0 … S − L + i.
nd::Array applyAttentionMask(const nd::Array& scores, const nd::fast::MaskMode& mask);

/// (queries · scale) · keysᵀ with grouped-query heads: [B, Hq, L, S].
nd::Array attentionScores(const nd::Array& queries, const nd::Array& keys, float scale);

/// weights [B, Hq, L, S] · values [B, Hkv, S, Dv]: [B, Hq, L, Dv].
nd::Array attentionValues(const nd::Array& weights, const nd::Array& values, std::int64_t queryHeadCount);

}  // namespace zizezuderar
