// The pairwise-rotation kernel of rotation-quantised checkpoints: per group
// of 128 channels, scale each channel, then apply `krot` passes of Givens
// rotations to the channel pairs packed as i | j << 16.
//
// pairwiseRotationKernelSource generates the kernel body text for one
// configuration (rows per tile, passes, element type names such as "half" /
// "half4", "float" / "float4", "bfloat16_t" / "bfloat4"), in the kernel
// builder's convention: inputs x, packed_pairs, cos_theta, sin_theta,
// channel_scales, params (rows, hidden, unused, group size); output out;
// groups of 32 lanes, grid x over row tiles, y over channel groups.
// makePairwiseRotationKernel builds the kernel registered as
// "pairwise_rotation" in the array layer with that text. Pure; any thread.
#pragma once

#include <string>

#include "array/Kernels.h"

namespace zizezuderar {

std::string pairwiseRotationKernelSource(int rowsPerTile, int krot, const std::string& elementType,
                                         const std::string& elementType4);

nd::fast::Kernel makePairwiseRotationKernel(int rowsPerTile, int krot, const std::string& elementType,
                                            const std::string& elementType4);

}  // namespace zizezuderar
