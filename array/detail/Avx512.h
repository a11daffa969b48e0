// Small AVX-512 helpers shared by the layer's CPU kernels: lane masks, the
// sum of a vector's lanes, floating values of any stored type widened to
// float32, dot products and scaled additions of float32 rows. Callers run
// them only where avx512Supported() holds.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "array/detail/TorchPch.h"

namespace nd::detail {

// Masked forms with every lane selected stand in for some unmasked
// intrinsics, which leave GCC 12 warning about their undefined pass-through
// operand.
constexpr __mmask16 allLanes = 0xFFFF;

inline __mmask16 firstLanes(std::int64_t count) { return count >= 16 ? allLanes : __mmask16((1u << count) - 1); }

[[gnu::target("avx512f")]] inline float sumLanes(__m512 v) {
  const __m256 low = _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xF, _mm512_castps_pd(v), 0));
  const __m256 high = _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xF, _mm512_castps_pd(v), 1));
  const __m256 eight = _mm256_add_ps(low, high);
  const __m128 four = _mm_add_ps(_mm256_castps256_ps128(eight), _mm256_extractf128_ps(eight, 1));
  const __m128 two = _mm_add_ps(four, _mm_movehl_ps(four, four));
  return _mm_cvtss_f32(_mm_add_ss(two, _mm_shuffle_ps(two, two, 1)));
}

[[gnu::target("avx512f,avx512bw")]] inline __m512 bfloat16ToFloat(__m256i bits) {
  return _mm512_castsi512_ps(_mm512_maskz_slli_epi32(allLanes, _mm512_maskz_cvtepu16_epi32(allLanes, bits), 16));
}

/// Sixteen values from `values + first` on (of type bfloat16, float16 or
/// float32) as float32; lanes past `count` read as zero and touch no memory.
[[gnu::target("avx512f,avx512bw,avx512vl")]] inline __m512 loadSixteen(const void* values, at::ScalarType type,
                                                                       std::int64_t first, std::int64_t count) {
  const __mmask16 lanes = firstLanes(count);
  switch (type) {
    case at::kBFloat16:
      return bfloat16ToFloat(_mm256_maskz_loadu_epi16(lanes, static_cast<const std::uint16_t*>(values) + first));
    case at::kHalf:
      return _mm512_maskz_cvtph_ps(allLanes,
                                   _mm256_maskz_loadu_epi16(lanes, static_cast<const std::uint16_t*>(values) + first));
    default: return _mm512_maskz_loadu_ps(lanes, static_cast<const float*>(values) + first);
  }
}

/// Whether this CPU has the AVX-512 F, BW and VL instructions these helpers
/// and the kernels built on them need.
inline bool avx512Supported() {
  static const bool supported = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512vl");
  return supported;
}

/// A row of `count` stored values (bfloat16, float16 or float32) widened to
/// float32 into `out`.
[[gnu::target("avx512f,avx512bw,avx512vl")]] inline void widenRow(const void* row, at::ScalarType type,
                                                                  std::int64_t count, float* out) {
  for (std::int64_t i = 0; i < count; i += 16)
    _mm512_mask_storeu_ps(out + i, firstLanes(count - i), loadSixteen(row, type, i, count - i));
}

/// The dot product of two float32 rows of `count` values.
[[gnu::target("avx512f")]] inline float dot(const float* a, const float* b, std::int64_t count) {
  __m512 sum = _mm512_setzero_ps();
  for (std::int64_t i = 0; i < count; i += 16) {
    const __mmask16 lanes = firstLanes(count - i);
    sum = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(lanes, a + i), _mm512_maskz_loadu_ps(lanes, b + i), sum);
  }
  return sumLanes(sum);
}

/// out += weight · row over `count` float32 values.
[[gnu::target("avx512f")]] inline void addScaled(float* out, float weight, const float* row, std::int64_t count) {
  const __m512 w = _mm512_set1_ps(weight);
  for (std::int64_t i = 0; i < count; i += 16) {
    const __mmask16 lanes = firstLanes(count - i);
    _mm512_mask_storeu_ps(out + i, lanes,
                          _mm512_fmadd_ps(w, _mm512_maskz_loadu_ps(lanes, row + i), _mm512_maskz_loadu_ps(lanes, out + i)));
  }
}

}  // namespace nd::detail
