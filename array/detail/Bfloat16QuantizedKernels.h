// The quantised matrix product for bfloat16 inputs on processors with
// AVX-512 bfloat16 dot products: the path of every decoding step of a
// bfloat16 model with 4- or 8-bit layers.
//
// Codes become exact bfloat16 values and meet the inputs in pairwise
// bfloat16 products summed in float32; the products are exact, so the result
// differs from a float32 product on the dequantised weights only in the
// order of the float32 sums.
#pragma once

#include <cstdint>

#include "array/detail/TorchPch.h"

namespace nd::detail {

/// Whether this processor has the instructions the product needs.
bool hasBfloat16DotProducts();

/// Whether the product serves these sizes: up to 8 input rows, 4 or 8 bits,
/// groups of 32, 64 or 128 and rows of whole 64-element blocks.
bool servesBfloat16Product(std::int64_t m, std::int64_t k, int groupSize, int bits);

/// out [m, n] float32 = x [m, k] (bfloat16, contiguous) times the transpose
/// of an affine-quantised W [n, k]: packed words [n, k * bits / 32], scales
/// and biases [n, k / groupSize] (contiguous float32, bfloat16 or float16).
/// Sizes must be ones servesBfloat16Product accepts. Runs on torch's thread
/// pool.
void affineBfloat16Product(const c10::BFloat16* x, std::int64_t m, std::int64_t k, const std::uint32_t* packed,
                           const at::Tensor& scales, const at::Tensor& biases, std::int64_t n, int groupSize, int bits,
                           float* out);

}  // namespace nd::detail
