// The float kernels of the index: squared Euclidean distance and dot
// product over contiguous buffers. Built for the generic x86-64 baseline
// with an AVX2+FMA clone chosen at run time where the processor has it.
// Pure; safe from any thread.
#pragma once

#include <cstddef>

namespace lattix {

// Sum over i < count of (a[i] - b[i])²; 0 for count 0.
float squaredEuclidean(const float* a, const float* b, std::size_t count) noexcept;

// Sum over i < count of a[i] × b[i]; 0 for count 0.
float dotProduct(const float* a, const float* b, std::size_t count) noexcept;

}  // namespace lattix
