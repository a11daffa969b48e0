// Image filters, perspective transforms and bicubic warp tables.
#include "embedder/imageops/ImageFilters.h"
#include "embedder/imageops/Warps.h"

#include <gtest/gtest.h>

#include <cmath>

#include "array/Ops.h"

namespace embedder::imageops {
namespace {

std::vector<float> values(const nd::Array& a) { return a.astype(nd::Dtype::float32).toVector<float>(); }

TEST(ImageFilters, ReflectIndexAndPadding) {
  const std::pair<std::int64_t, std::int64_t> four[] = {{-1, 1}, {-2, 2}, {4, 2}, {5, 1}, {6, 0}, {7, 1}, {2, 2}, {-7, 1}};
  for (const auto& [i, expected] : four) EXPECT_EQ(reflect101Index(i, 4), expected) << i;
  for (std::int64_t i : {-5, 0, 9}) EXPECT_EQ(reflect101Index(i, 1), 0);
  // Constant-time folding agrees with repeated reflection.
  for (std::int64_t n = 2; n < 6; ++n) {
    for (std::int64_t i = -20; i < 20; ++i) {
      std::int64_t r = i;
      while (r < 0 || r >= n) r = r < 0 ? -r : 2 * (n - 1) - r;
      EXPECT_EQ(reflect101Index(i, n), r) << i << " in " << n;
    }
  }
  const nd::Array row = nd::fromVector(std::vector<float>{1, 2, 3, 4}, {1, 1, 4});
  EXPECT_EQ(values(reflectPad101(row, 0, 0, 2, 2)), (std::vector<float>{3, 2, 1, 2, 3, 4, 3, 2}));
  EXPECT_EQ(reflectPad101(row, 0, 0, 0, 0).id(), row.id());
}

TEST(ImageFilters, KernelsBordersAndAnchors) {
  const nd::Array constant = nd::full({2, 5, 6}, 3.0);
  for (BorderMode2D border : {BorderMode2D::zero, BorderMode2D::reflect101}) {
    EXPECT_EQ(values(batchedFilter2D(constant, nd::full({1, 1}, 2.0), border)), std::vector<float>(60, 6.0f));
    // A 4 × 4 kernel keeps the size.
    EXPECT_EQ(batchedFilter2D(constant, nd::ones({4, 4}), border).shape(), (nd::Shape{2, 5, 6}));
  }
  const auto flat = batchedSobelGradients(constant, BorderMode2D::reflect101);
  for (float v : values(flat.dx)) EXPECT_EQ(v, 0.0f);
  for (float v : values(flat.dy)) EXPECT_EQ(v, 0.0f);
  const auto zeroBorder = values(batchedSobelGradients(constant, BorderMode2D::zero).dx);
  EXPECT_NE(zeroBorder[0], 0.0f);

  // A horizontal ramp: dx 8 inside, dy 0.
  const nd::Array ramp = nd::broadcastTo(nd::reshape(nd::arange(0, 6, 1, nd::Dtype::float32), {1, 1, 6}), {1, 5, 6});
  const auto gradients = batchedSobelGradients(ramp, BorderMode2D::reflect101);
  EXPECT_EQ(values(gradients.dx)[2 * 6 + 3], 8.0f);
  for (float v : values(gradients.dy)) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(values(sobelGradients(nd::reshape(ramp, {5, 6})).dx)[2 * 6 + 3], 8.0f);

  // The anchor of a 4 × 4 kernel is row 2, column 2: a kernel with a single
  // one at (2, 2) copies the image.
  std::vector<float> pick(16, 0.0f);
  pick[2 * 4 + 2] = 1;
  const nd::Array picker = nd::fromVector(pick, {4, 4});
  const nd::Array image = nd::reshape(nd::arange(0, 30, 1, nd::Dtype::float32), {1, 5, 6});
  EXPECT_TRUE(nd::arrayEqual(batchedFilter2D(image, picker, BorderMode2D::zero), image));
  EXPECT_TRUE(nd::arrayEqual(filter2D(nd::reshape(image, {5, 6}), picker), nd::reshape(image, {5, 6})));
}

TEST(ImageFilters, GaussianBlur) {
  const nd::Array image = nd::reshape(nd::arange(0, 49, 1, nd::Dtype::float32), {1, 7, 7});
  EXPECT_TRUE(nd::allClose(batchedGaussianBlur(image, 1, 1.5f, BorderMode2D::reflect101), image));
  const nd::Array constant = nd::full({1, 7, 7}, 2.0);
  EXPECT_TRUE(nd::allClose(batchedGaussianBlur(constant, 5, 1.0f, BorderMode2D::reflect101), constant, 1e-5, 1e-5));
  EXPECT_TRUE(nd::arrayEqual(batchedGaussianBlur(image, 9, 1.5f, BorderMode2D::reflect101),
                             batchedGaussianBlur(image, 9, -1.5f, BorderMode2D::reflect101)));
  // Symmetric kernel: a centred impulse spreads symmetrically.
  std::vector<float> impulse(49, 0.0f);
  impulse[24] = 1;
  const auto spread = values(gaussianBlur(nd::fromVector(impulse, {7, 7}), 5, 1.0f));
  float total = 0;
  for (float v : spread) total += v;
  EXPECT_NEAR(total, 1.0f, 1e-5);
  EXPECT_FLOAT_EQ(spread[24 - 1], spread[24 + 1]);
  EXPECT_FLOAT_EQ(spread[24 - 7], spread[24 + 1]);
  EXPECT_THROW(gaussianBlur(nd::ones({3, 3}), 4, 1.0f), std::invalid_argument);
  EXPECT_THROW(batchedGaussianBlur(image, 3, 0.0f, BorderMode2D::zero), std::invalid_argument);
}

TEST(Warps, TransformsAndInverses) {
  const std::vector<Point> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const auto same = getPerspectiveTransformD(square, square);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(same[i], (i % 4 == 0) ? 1.0 : 0.0, 1e-12) << i;
  const std::vector<Point> line = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
  EXPECT_EQ(getPerspectiveTransformD(line, square), (std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  const std::vector<Point> moved = {{2, 1}, {12, 1}, {12, 11}, {2, 11}};
  const auto shift = getPerspectiveTransform(square, moved);
  EXPECT_NEAR(shift[2], 2.0f, 1e-5);
  EXPECT_NEAR(shift[5], 1.0f, 1e-5);

  const auto solved = gaussianElimination({{1e-13, 1}, {1, 1}}, {1, 2});
  ASSERT_TRUE(solved);
  EXPECT_NEAR((*solved)[0], 1.0, 1e-9);
  EXPECT_NEAR((*solved)[1], 1.0, 1e-9);
  EXPECT_FALSE(gaussianElimination({{1, 2}, {2, 4}}, {1, 2}));

  EXPECT_EQ(invertMatrix3x3D({2, 0, 0, 0, 4, 0, 0, 0, 1}), (std::array<double, 9>{0.5, 0, 0, 0, 0.25, 0, 0, 0, 1}));
  EXPECT_EQ(invertMatrix3x3D({1e-13, 0, 0, 0, 1, 0, 0, 0, 1}), (std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST(Warps, PerspectiveWarpSamplesTheSource) {
  const nd::Array image = nd::reshape(nd::arange(0, 5 * 6 * 2, 1, nd::Dtype::float32), {5, 6, 2});
  EXPECT_TRUE(nd::allClose(perspectiveWarp(image, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 5, 6), image));
  const auto shifted = perspectiveWarp(image, {1, 0, 2, 0, 1, 0, 0, 0, 1}, 5, 6);
  const nd::Array column0 = nd::sliceAxis(image, 1, 0, 1);
  EXPECT_TRUE(nd::allClose(nd::sliceAxis(shifted, 1, 0, 1), column0));
  EXPECT_TRUE(nd::allClose(nd::sliceAxis(shifted, 1, 1, 2), column0));
  EXPECT_TRUE(nd::allClose(nd::sliceAxis(shifted, 1, 2, 6), nd::sliceAxis(image, 1, 0, 4)));
  EXPECT_THROW(perspectiveWarp(image, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1, 70000), std::invalid_argument);
}

TEST(Warps, BicubicTapTables) {
  const auto half = cubicWeights(0.5);
  const std::array<double, 4> expected{-0.09375, 0.59375, 0.59375, -0.09375};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(half[i], expected[i], 1e-12);

  const std::vector<double> identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
  const nd::Array source = nd::reshape(nd::arange(0, 2 * 32 * 32 * 3, 1, nd::Dtype::float32), {2, 32 * 32, 3});
  for (bool quantize : {false, true}) {
    const auto host = buildBicubicWarpTapsHost({identity}, 32, 32, false, quantize);
    ASSERT_EQ(host.weights.size(), 16u);
    for (std::size_t t = 0; t < 16; ++t)
      for (float w : host.weights[t]) EXPECT_EQ(w, t == 5 ? 1.0f : 0.0f);
    const auto table = buildBicubicWarpTable({identity}, 32, 32, false, quantize);
    EXPECT_TRUE(nd::allClose(applyWarpTable(source, table), source));
  }

  // Quantised positions: x 10.49 → 10 + 16/32, −0.01 → 0, −0.02 → −1 + 31/32.
  const auto at = [](double x) {
    const auto host = buildBicubicWarpTapsHost({{0, 0, x, 0, 0, 0, 0, 0, 1}}, 1, 64, false, true);
    return std::pair{host.indices[1][0], host.weights[1][0]};  // row tap 0, column offset 0
  };
  EXPECT_EQ(at(10.49).first, 10);
  EXPECT_FLOAT_EQ(at(10.49).second, static_cast<float>(cubicWeights(0.0)[0] * cubicWeights(0.5)[1]));
  EXPECT_EQ(at(-0.01).first, 0);
  EXPECT_EQ(at(-0.02).first, 1) << "column -1 reads column 1 (reflect-101)";

  // Trial-stacked sources: trial 2 reads only its own image.
  const auto stacked = buildBicubicWarpTapsHost({identity, identity, identity}, 32, 32, true, false);
  for (const auto& tap : stacked.indices) {
    for (std::size_t p = 2 * 1024; p < 3 * 1024; ++p) {
      EXPECT_GE(tap[p], 2048);
      EXPECT_LT(tap[p], 3072);
    }
  }
  // A source of width 1 maps every tap to column 0.
  const auto narrow = buildBicubicWarpTapsHost({{1, 0, 0.3, 0, 1, 0, 0, 0, 1}}, 3, 1, false, false);
  for (const auto& tap : narrow.indices)
    for (std::int32_t index : tap) EXPECT_LT(index, 3);
}

}  // namespace
}  // namespace embedder::imageops
