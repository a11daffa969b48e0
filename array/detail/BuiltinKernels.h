// CPU bodies of the kernels registered by name in KernelRegistry.
#pragma once

#include "array/Kernels.h"

namespace nd::fast::detail {

std::vector<Array> bicubicInterpolationKernel(const KernelSource& source, const std::vector<Array>& inputs,
                                              const KernelLaunch& launch);
std::vector<Array> pairwiseRotationKernel(const KernelSource& source, const std::vector<Array>& inputs,
                                          const KernelLaunch& launch);

}  // namespace nd::fast::detail
