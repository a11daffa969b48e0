// The affine-quantised product over batches of packed matrices, such as a
// quantised key-value cache ([batch, heads, positions, packed words]): each
// row of a packed matrix is unpacked into a small float32 buffer as it is
// read and used at once, so the packed data is read once and never
// dequantised as a whole. Work is spread over the layer's OpenMP pool by
// batch entry and stretches of rows. Sums are in float32.
//
// Runs only where avx512Supported() (Avx512.h) holds. Stateless; may be
// called from any thread. Throws nothing of its own: the caller checks
// shapes.
#pragma once

#include "array/detail/TorchPch.h"

namespace nd::detail {

/// x [..., M, K] (float32, contiguous) times the affine-quantised W of each
/// batch entry. With `transpose`, W is [..., N, K] and x · Wᵀ is computed;
/// without, W is [..., K, N] and x · W. `packed` holds int32 words of
/// `bits`-bit codes (an LSB-first bit stream per row, any bits from 2 to 8),
/// [..., rows, columns · bits / 32]; `scales` and `biases` (float32) are
/// [..., rows, columns / groupSize]. The three share their batch axes; those
/// of x and of W broadcast (`batchShape` is the broadcast shape), and any
/// strides are allowed as long as the last axis is contiguous. Returns
/// [batchShape..., M, N] float32.
at::Tensor batchedAffineQuantizedMatmul(const at::Tensor& x, const at::Tensor& packed, const at::Tensor& scales,
                                        const at::Tensor& biases, at::IntArrayRef batchShape, bool transpose,
                                        int groupSize, int bits);

}  // namespace nd::detail
