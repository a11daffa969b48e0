// Attention over keys and values held in affine quantised form, computed
// through quantised matrix products instead of dequantising the cache; for
// long query blocks of a common head size the cache is dequantised once and
// the fused kernel used instead. Pure functions; any thread.
//
// queries [B, Hq, L, D]; quantised keys and values with S positions on axis
// 2; Hq a multiple of Hkv (query heads h·n … h·n + n − 1 share key-value head
// h). Returns [B, Hq, L, Dv].
#pragma once

#include <cstdint>

#include "ZIZEZUderar/cache/QuantizedKVCache.h"
#include "array/Array.h"
#include "array/Fast.h"
#include "array/Quantization.h"

namespace zizezuderar {

/// Fewest query positions for the dequantised route.
inline constexpr std::int64_t kDequantizedPrefillAttentionMinimumLength = 64;

/// True for at least 64 query positions whose head size equals
/// `valueHeadDim` and is one of 64, 72, 80, 96, 128.
bool usesDequantizedPrefillAttention(const nd::Array& queries, std::int64_t valueHeadDim);

nd::Array quantizedScaledDotProductAttention(const nd::Array& queries, const nd::QuantizedArrays& quantizedKeys,
                                             const nd::QuantizedArrays& quantizedValues, float scale,
                                             const nd::fast::MaskMode& mask, std::int64_t groupSize, std::int64_t bits,
                                             nd::QuantizationMode mode);

/// The dequantised fused route when usesDequantizedPrefillAttention holds,
/// else quantizedScaledDotProductAttention.
nd::Array quantizedCacheAttention(const nd::Array& queries, const nd::QuantizedArrays& quantizedKeys,
                                  const nd::QuantizedArrays& quantizedValues, float scale,
                                  const nd::fast::MaskMode& mask, std::int64_t groupSize, std::int64_t bits,
                                  nd::QuantizationMode mode);

}  // namespace zizezuderar
