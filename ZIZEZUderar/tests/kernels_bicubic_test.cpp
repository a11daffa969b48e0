// The bicubic interpolation kernel as the interpolation utilities build it.
#include "ZIZEZUderar/kernels/BicubicInterpolationKernel.h"

#include "array/Ops.h"

#include <gtest/gtest.h>

namespace zizezuderar {
namespace {

TEST(BicubicInterpolationKernelTest, ResizesThroughTheRegisteredKernel) {
  const nd::fast::Kernel kernel = makeBicubicInterpolationKernel();
  EXPECT_EQ(kernel.source().name, "bicubic_interpolation_antialias");
  EXPECT_EQ(kernel.source().inputNames, (std::vector<std::string>{"input", "dims", "params"}));
  EXPECT_EQ(kernel.source().outputNames, (std::vector<std::string>{"output"}));

  // A 1 x 1 image upscaled to 3 x 2 takes its single value everywhere.
  nd::fast::KernelLaunch launch;
  launch.grid = {2, 3, 2};
  launch.outputShapes = {{1, 2, 3, 2}};
  launch.outputDtypes = {nd::Dtype::float32};
  const nd::Array image = nd::fromVector(std::vector<float>{1.5f, -2.0f}, {2});
  const nd::Array dims = nd::fromVector(std::vector<std::int32_t>{1, 2, 1, 1, 3, 2}, {6});
  const nd::Array params = nd::fromVector(std::vector<float>{3, 2, 0, 0, 1, 1, 2}, {7});
  const nd::Array output = kernel({image, dims, params}, launch).at(0);
  EXPECT_EQ(output.shape(), (nd::Shape{1, 2, 3, 2}));
  const nd::Array expected =
      nd::fromVector(std::vector<float>{1.5f, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f, -2, -2, -2, -2, -2, -2}, {1, 2, 3, 2});
  EXPECT_TRUE(nd::allClose(output, expected, 1e-6, 1e-6));
}

}  // namespace
}  // namespace zizezuderar
