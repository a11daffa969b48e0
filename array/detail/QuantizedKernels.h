// CPU kernels of the quantised matrix product that read packed words.
#pragma once

#include "array/detail/TorchPch.h"

namespace nd::detail {

/// rows [M, K] (contiguous float32, bfloat16 or float16) times the
/// transpose of an affine-quantised matrix W [N, K] (packed int32
/// [N, K*bits/32], contiguous float32, bfloat16 or float16 scales and biases
/// [N, K/groupSize]); bits 4 or 8. Returns [M, N] float32. Long bfloat16
/// inputs multiply in bfloat16, as a dense bfloat16 layer would.
at::Tensor affineQuantizedMatmul(const at::Tensor& rows, const at::Tensor& packed, const at::Tensor& scales,
                                 const at::Tensor& biases, int groupSize, int bits);

}  // namespace nd::detail
