// The pairwise-rotation kernel: its generated text and a launch through the
// array layer's kernel of the same name.
#include <gtest/gtest.h>

#include "ZIZEZUderar/kernels/PairwiseRotationKernel.h"
#include "array/Ops.h"

namespace zizezuderar {
namespace {

TEST(KernelsPairwiseRotation, SourceText) {
  const std::string source = pairwiseRotationKernelSource(4, 8, "half", "half4");
  EXPECT_EQ(source.rfind("constexpr int ROWS_PER_TILE = 4;\nconstexpr int KROT          = 8;", 0), 0u);
  EXPECT_NE(source.find("half4 o = half4(half(w.x), half(w.y), half(w.z), half(w.w));"), std::string::npos);
  EXPECT_NE(source.find("simdgroup_barrier(mem_flags::mem_threadgroup);"), std::string::npos);
  EXPECT_NE(pairwiseRotationKernelSource(1, 2, "bfloat16_t", "bfloat4").find("bfloat4 v ="), std::string::npos);
}

TEST(KernelsPairwiseRotation, RotatesThePackedPair) {
  // One group of 128 channels, one pass, 64 pairs; pair 0 is (2, 5) with
  // c = 0, s = 1, every other pair is the identity rotation of (2k, 2k+1).
  const std::int64_t hidden = 128, rows = 3;
  std::vector<std::int32_t> pairs(64);
  std::vector<float> cosines(64, 1.0f), sines(64, 0.0f);
  for (int p = 0; p < 64; ++p) pairs[p] = (2 * p) | ((2 * p + 1) << 16);
  pairs[0] = 2 | (5 << 16);
  pairs[1] = 0 | (1 << 16);
  pairs[2] = 4 | (3 << 16);
  cosines[0] = 0.0f;
  sines[0] = 1.0f;
  std::vector<float> x(static_cast<std::size_t>(rows * hidden));
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i % hidden);

  const auto kernel = makePairwiseRotationKernel(4, 1, "float", "float4");
  nd::fast::KernelLaunch launch;
  launch.grid = {1, 1, 1};
  launch.threadGroup = {32, 1, 1};
  launch.outputShapes = {{rows, hidden}};
  launch.outputDtypes = {nd::Dtype::float32};
  const auto outputs = kernel({nd::fromVector(x, {rows, hidden}), nd::fromVector(pairs, {1, 64}),
                               nd::fromVector(cosines, {1, 64}), nd::fromVector(sines, {1, 64}),
                               nd::ones({hidden}), nd::fromVector(std::vector<std::int32_t>{3, 128, 0, 128}, {4})},
                              launch);
  const std::vector<float> out = outputs.at(0).toVector<float>();
  for (std::int64_t r = 0; r < rows; ++r) {
    EXPECT_EQ(out[r * hidden + 2], 5.0f);
    EXPECT_EQ(out[r * hidden + 5], -2.0f);
    EXPECT_EQ(out[r * hidden + 7], 7.0f);
  }
}

}  // namespace
}  // namespace zizezuderar
