#include <gtest/gtest.h>

#include "array/Kernels.h"
#include "array/Ops.h"
#include "array/Random.h"

namespace nd::fast {
namespace {

Array bicubic(const Array& image, int64_t outH, int64_t outW, bool alignCorners, bool antialias, float filterY = 1,
              float filterX = 1) {
  const Kernel kernel = metalKernel("bicubic_interpolation_antialias", {"input", "dims", "params"}, {"output"}, "");
  const auto s = image.shape();
  const Array dims = fromVector(
      std::vector<int32_t>{int32_t(s[0]), int32_t(s[1]), int32_t(s[2]), int32_t(s[3]), int32_t(outH), int32_t(outW)},
      {6});
  const Array params =
      fromVector(std::vector<float>{float(outH) / float(s[2]), float(outW) / float(s[3]), alignCorners ? 1.0f : 0.0f,
                                    antialias ? 1.0f : 0.0f, filterY, filterX, 2.0f},
                 {7});
  KernelLaunch launch;
  launch.outputShapes = {{s[0], s[1], outH, outW}};
  launch.outputDtypes = {Dtype::float32};
  return kernel({image.reshape({-1}), dims, params}, launch).at(0);
}

TEST(KernelsTest, BicubicKeepsSameSizeImagesAndSpreadsASinglePixel) {
  random::seed(4);
  const Array image = random::normal({2, 3, 5, 4});
  EXPECT_TRUE(allClose(bicubic(image, 5, 4, false, false), image, 1e-5, 1e-5));
  const Array one = full({1, 1, 1, 1}, 2.5);
  EXPECT_TRUE(allClose(bicubic(one, 4, 4, false, false), full({1, 1, 4, 4}, 2.5)));
  // Align corners with a single output row falls back to the half-pixel map.
  const Array line = bicubic(image, 1, 4, true, false);
  EXPECT_FALSE(any(isnan(line)).item<bool>());
}

TEST(KernelsTest, BicubicAntialiasStretchesTheFilterWhenShrinking) {
  // A 1 x 8 ramp shrunk to 1 x 4 with filter scale 2: output x_out sits at
  // x_in = 2 x_out + 0.5 and averages 8 input pixels with cubic weights at
  // half the distance, renormalised.
  std::vector<float> ramp;
  for (int i = 0; i < 8; ++i) ramp.push_back(float(i * i));
  const Array image = fromVector(ramp, {1, 1, 1, 8});
  const auto got = bicubic(image, 1, 4, false, true, 1.0f, 2.0f).toVector<float>();
  auto weight = [](float x) {
    const float a = -0.5f, d = std::fabs(x);
    if (d <= 1) return (a + 2) * d * d * d - (a + 3) * d * d + 1;
    if (d < 2) return a * d * d * d - 5 * a * d * d + 8 * a * d - 4 * a;
    return 0.0f;
  };
  for (int xOut = 0; xOut < 4; ++xOut) {
    const float xIn = (float(xOut) + 0.5f) / 4.0f * 8.0f - 0.5f;
    float sum = 0, total = 0;
    for (int x = 0; x < 8; ++x) {
      if (x <= int(std::floor(xIn - 4.0f)) || x > int(std::floor(xIn + 4.0f))) continue;
      const float w = weight((float(x) - xIn) / 2.0f) * weight(0.0f);
      sum += ramp[std::size_t(x)] * w;
      total += w;
    }
    EXPECT_NEAR(got[std::size_t(xOut)], sum / total, 1e-4) << xOut;
  }
}

TEST(KernelsTest, PairwiseRotationScalesThenRotatesPackedPairs) {
  const Kernel kernel =
      metalKernel("pairwise_rotation", {"x", "packed_pairs", "cos_theta", "sin_theta", "channel_scales", "params"},
                  {"out"}, "constexpr int ROWS_PER_TILE = 4;\nconstexpr int KROT          = 1;");
  const int64_t rows = 3, hidden = 256, groupSize = 128;
  std::vector<float> x(std::size_t(rows * hidden));
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = float(i % 97) - 40.0f;
  // One pass: in each group, pair p rotates channels (2p, 2p+1) by identity,
  // except pair 1 of group 0, which is (2, 5) with c = 0, s = 1.
  std::vector<int32_t> pairs(std::size_t(hidden / 2));
  std::vector<float> cosines(pairs.size(), 1.0f), sines(pairs.size(), 0.0f);
  for (std::size_t p = 0; p < pairs.size(); ++p) pairs[p] = int32_t((2 * (p % 64)) | ((2 * (p % 64) + 1) << 16));
  pairs[1] = 2 | (5 << 16);
  pairs[2] = 4 | (3 << 16);
  cosines[1] = 0.0f;
  sines[1] = 1.0f;
  std::vector<float> scales(std::size_t(hidden), 1.0f);
  scales[130] = 2.0f;
  const Array out =
      kernel({fromVector(x, {rows, hidden}), fromVector(pairs, {1, hidden / 2}), fromVector(cosines, {1, hidden / 2}),
              fromVector(sines, {1, hidden / 2}), fromVector(scales, {hidden}),
              fromVector(std::vector<int32_t>{int32_t(rows), int32_t(hidden), 0, int32_t(groupSize)}, {4})},
             {})
          .at(0);
  const auto got = out.toVector<float>();
  // A pair naming a channel past its group of 128 is refused, not written.
  pairs[3] = 4 | (200 << 16);
  EXPECT_THROW(
      kernel({fromVector(x, {rows, hidden}), fromVector(pairs, {1, hidden / 2}), fromVector(cosines, {1, hidden / 2}),
              fromVector(sines, {1, hidden / 2}), fromVector(scales, {hidden}),
              fromVector(std::vector<int32_t>{int32_t(rows), int32_t(hidden), 0, int32_t(groupSize)}, {4})},
             {}),
      KernelError);
  for (int64_t r = 0; r < rows; ++r) {
    const float* in = x.data() + r * hidden;
    const float* o = got.data() + r * hidden;
    EXPECT_EQ(o[2], in[5]);
    EXPECT_EQ(o[5], -in[2]);
    EXPECT_EQ(o[130], 2.0f * in[130]);
    EXPECT_EQ(o[7], in[7]);
  }
}

TEST(KernelsTest, UnknownNamesAndWrongArityAreRefusedAndKernelsCanBeAdded) {
  EXPECT_THROW(metalKernel("no_such_kernel", {"x"}, {"y"}, ""), KernelError);
  KernelRegistry::shared().add("double_it", [](const KernelSource&, const std::vector<Array>& in, const KernelLaunch&) {
    return std::vector<Array>{in.at(0) * 2.0};
  });
  const Kernel kernel = metalKernel("double_it", {"x"}, {"y"}, "y = 2 * x;");
  EXPECT_EQ(kernel({arange(3)}, {}).at(0).toVector<int>(), (std::vector<int>{0, 2, 4}));
  EXPECT_THROW(kernel({}, {}), KernelError);
}

}  // namespace
}  // namespace nd::fast
