// Attention of a few query rows (a decode step) against a key-value cache
// read as it is stored: bfloat16, float16 or float32 keys and values are
// widened row by row as they are read, never converted as a whole. Each
// key-value head's positions are cut into stretches that the threads of the
// layer's pool take in parallel; every stretch keeps its own softmax maximum
// and sum, and the stretches are merged at the end, so keys and values are
// read once for all the query heads that share them. Sums are in float32.
//
// Runs only where avx512Supported() (Avx512.h) holds. Stateless; may be
// called from any thread. Throws nothing of its own.
#pragma once

#include <optional>

#include "array/detail/TorchPch.h"

namespace nd::detail {

/// softmax(q · kᵀ + mask) · v for q float32 [B, Hq, L, D] (contiguous, the
/// scale already applied), keys [B, Hkv, S, D] and values [B, Hkv, S, Dv] of
/// one type among bfloat16, float16 and float32 whose last axis is
/// contiguous (other strides are free: cache views read in place), Hq =
/// Hkv · n with query heads h·n … h·n + n − 1 on key-value head h.
/// `mask`, if given, is float32 added to the scores, broadcast (by strides)
/// to [B, Hkv, n, L, S]; `causal` lets query i see keys up to S − L + i;
/// hidden scores take the lowest float. `sinks` float32 [Hq] adds a logit
/// per head that takes probability but no value. Returns [B, Hq, L, Dv]
/// float32.
at::Tensor cacheAttention(const at::Tensor& q, const at::Tensor& keys, const at::Tensor& values,
                          const std::optional<at::Tensor>& mask, bool causal, const std::optional<at::Tensor>& sinks);

}  // namespace nd::detail
