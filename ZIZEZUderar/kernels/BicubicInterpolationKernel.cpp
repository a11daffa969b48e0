#include "ZIZEZUderar/kernels/BicubicInterpolationKernel.h"

namespace zizezuderar {

nd::fast::Kernel makeBicubicInterpolationKernel() {
  return nd::fast::metalKernel("bicubic_interpolation_antialias", {"input", "dims", "params"}, {"output"},
                               /*source=*/"", /*header=*/"", /*ensureRowContiguous=*/true, /*atomicOutputs=*/false);
}

}  // namespace zizezuderar
