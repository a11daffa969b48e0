// The custom kernel that resizes a batch of multi-channel images by bicubic
// interpolation (cubic convolution, a = −0.5), with optional antialiasing
// when shrinking. It is registered by name in the array layer's kernel
// registry, which holds its body and documents its inputs.
//
//   name     "bicubic_interpolation_antialias"
//   inputs   "input" (float32 [B·C·H·W]), "dims" (six int32: batch,
//            channels, input height and width, output height and width),
//            "params" (seven float32: scale y, scale x, align corners,
//            antialias, filter scale y, filter scale x, support radius)
//   outputs  "output" (float32 [B, C, output height, output width])
//
// Inputs are made row-contiguous before a launch; outputs are not atomic.
// The interpolation utilities build it once and reuse it; a built kernel may
// be launched from any thread.
#pragma once

#include "array/Kernels.h"

namespace zizezuderar {

nd::fast::Kernel makeBicubicInterpolationKernel();

}  // namespace zizezuderar
