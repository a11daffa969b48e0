#include <gtest/gtest.h>

#include <functional>

#include "array/Array.h"
#include "array/Ops.h"

extern "C" int openblas_get_num_threads();

namespace nd {
namespace {

TEST(ArrayTest, HandlesShareElementsAndOperationsDoNot) {
  Array a = fromVector(std::vector<float>{1, 2, 3, 4}, {2, 2});
  Array alias = a;
  EXPECT_EQ(alias.id(), a.id());
  Array b = a + 1.0;
  alias.indexPut({std::int64_t(0), Slice()}, Array(9.0f));
  EXPECT_EQ(a.toVector<float>(), (std::vector<float>{9, 9, 3, 4}));
  EXPECT_EQ(b.toVector<float>(), (std::vector<float>{2, 3, 4, 5}));
  EXPECT_FALSE(Array().valid());
  EXPECT_THROW(Array().shape(), std::logic_error);
}

TEST(ArrayTest, ScalarsKeepTheArrayTypeWhereItHoldsThem) {
  const Array ints = arange(4);
  EXPECT_EQ((ints + 1).dtype(), Dtype::int32);
  EXPECT_EQ((ints * 0.5).dtype(), Dtype::float32);
  const Array bf = ones({2}, Dtype::bfloat16);
  EXPECT_EQ((bf * 3.0).dtype(), Dtype::bfloat16);
  EXPECT_EQ((2 - ints).toVector<int>(), (std::vector<int>{2, 1, 0, -1}));
}

TEST(ArrayTest, StoredOnlyTypesConvertByValue) {
  const Array words = fromVector(std::vector<std::int64_t>{0, 1, 4294967295LL}, {3}).astype(Dtype::uint32);
  EXPECT_EQ(words.dtype(), Dtype::uint32);
  EXPECT_EQ(words.nbytes(), 12u);
  EXPECT_EQ(words.astype(Dtype::float64).toVector<double>(), (std::vector<double>{0, 1, 4294967295.0}));
  // Operations that only move elements keep the stored type and its bits.
  const Array moved[] = {words.reshape({3, 1}),      take(words, fromVector(std::vector<std::int32_t>{2, 0}, {2}), 0),
                         sliceAxis(words, 0, 1, 3),  concatenate({words, words}),
                         stack({words, words}),      repeat(words, 2, 0),
                         broadcastTo(words, {2, 3}), split(words, std::vector<std::int64_t>{1}, 0)[1]};
  for (const Array& m : moved) {
    EXPECT_EQ(m.dtype(), Dtype::uint32);
    EXPECT_EQ(max(m.astype(Dtype::int64)).item<std::int64_t>(), 4294967295LL);
  }

  const Array halves = fromVector(std::vector<float>{0.5f, -2.0f, 65504.0f}, {3}).astype(Dtype::float16);
  EXPECT_EQ(halves.astype(Dtype::float32).toVector<float>(), (std::vector<float>{0.5f, -2.0f, 65504.0f}));

  struct Case {
    Dtype format;
    float in, out;
  };
  for (const Case c :
       {Case{Dtype::float8e4m3, 448.0f, 448.0f}, Case{Dtype::float8e4m3, 1000.0f, 448.0f},
        Case{Dtype::float8e4m3, 0.3f, 0.3125f}, Case{Dtype::float8e4m3, -0.001953125f, -0.001953125f},
        Case{Dtype::float8e5m2, 57344.0f, 57344.0f}, Case{Dtype::float8e5m2, 0.3f, 0.3125f},
        Case{Dtype::float8e8m0, 0.25f, 0.25f}, Case{Dtype::float8e8m0, 1024.0f, 1024.0f},
        // 5 lies halfway between 4 and 6: the even code, 4, wins.
        Case{Dtype::float4e2m1, 5.0f, 4.0f}, Case{Dtype::float4e2m1, -2.9f, -3.0f},
        Case{Dtype::float4e2m1, 100.0f, 6.0f}, Case{Dtype::float4e2m1, 0.2f, 0.0f}, Case{Dtype::float6e2m3, 7.6f, 7.5f},
        Case{Dtype::float6e2m3, -0.126f, -0.125f}, Case{Dtype::float6e3m2, -30.0f, -28.0f},
        Case{Dtype::float6e3m2, 0.3f, 0.3125f}, Case{Dtype::float6e3m2, 0.0625f, 0.0625f}}) {
    const Array x = fromVector(std::vector<float>{c.in}, {1}).astype(c.format);
    EXPECT_EQ(x.astype(Dtype::float32).item<float>(), c.out) << dtypeName(c.format) << " " << c.in;
  }
}

TEST(ArrayTest, IndexingSlicesGathersAndAddsAxes) {
  const Array x = arange(24).reshape({2, 3, 4});
  EXPECT_EQ(x.index({ellipsis, Slice(1, 3)}).shape(), (Shape{2, 3, 2}));
  EXPECT_EQ(x.index({1, -1}).toVector<int>(), (std::vector<int>{20, 21, 22, 23}));
  EXPECT_EQ(x.index({std::int64_t(1), std::int64_t(2)}).toVector<int>(), (std::vector<int>{20, 21, 22, 23}));
  EXPECT_EQ(x.index({Slice(), newAxis}).shape(), (Shape{2, 1, 3, 4}));
  const Array picked = take(x, fromVector(std::vector<std::int32_t>{2, 0}, {2}), 1);
  EXPECT_EQ(picked.shape(), (Shape{2, 2, 4}));
  EXPECT_EQ(picked.index({std::int64_t(0), std::int64_t(1), std::int64_t(0)}).item<int>(), 0);
  EXPECT_EQ(x.index({Slice(), Slice(std::nullopt, std::nullopt, 2), std::int64_t(0)}).toVector<int>(),
            (std::vector<int>{0, 8, 12, 20}));
}

TEST(ArrayTest, MaskFillIsTheMostNegativeFiniteValue) {
  EXPECT_EQ(maskFill(Dtype::float32).item<float>(), std::numeric_limits<float>::lowest());
  EXPECT_EQ(maskFill(Dtype::float16).item<double>(), -65504.0);
  EXPECT_THROW(maskFill(Dtype::int32), std::invalid_argument);
}

}  // namespace
}  // namespace nd

namespace nd {
namespace {

TEST(ArrayTest, Float16InputsComputeAndComeBackAsFloat16) {
  const Array h = fromVector(std::vector<float>{0.5f, 1.0f, 2.0f, 4.0f}, {1, 4}).astype(Dtype::float16);
  const Array f = h.astype(Dtype::float32);
  const std::vector<std::pair<const char*, std::function<Array(const Array&)>>> ops{
      {"exp", [](const Array& x) { return exp(x); }},
      {"rsqrt", [](const Array& x) { return rsqrt(x); }},
      {"silu", [](const Array& x) { return silu(x); }},
      {"gelu", [](const Array& x) { return gelu(x); }},
      {"sigmoid", [](const Array& x) { return sigmoid(x); }},
      {"softmax", [](const Array& x) { return softmax(x); }},
      {"logSumExp", [](const Array& x) { return logSumExp(x, {-1}); }},
      {"cumsum", [](const Array& x) { return cumsum(x, -1); }},
      {"topK", [](const Array& x) { return topK(x, 2); }},
      {"matmul", [](const Array& x) { return matmul(x, transpose(x)); }},
      {"scalar", [](const Array& x) { return 1.0 / x + 3; }},
  };
  for (const auto& [name, op] : ops) {
    const Array got = op(h);
    EXPECT_EQ(got.dtype(), Dtype::float16) << name;
    EXPECT_TRUE(allClose(got, op(f), 2e-3, 2e-3)) << name;
  }
}

}  // namespace
}  // namespace nd

#include <cstdlib>

#include "array/Backend.h"

namespace nd {
namespace {

TEST(ArrayTest, ChannelsLastConvolutionsMatchTheirSums) {
  // 1-D: input [1, 4, 1] = 1 2 3 4, kernel [1, 2, 1] = (1, 10): y_i = x_i + 10 x_{i+1}.
  const Array x = fromVector(std::vector<float>{1, 2, 3, 4}, {1, 4, 1});
  EXPECT_EQ(conv1d(x, fromVector(std::vector<float>{1, 10}, {1, 2, 1})).toVector<float>(),
            (std::vector<float>{21, 32, 43}));
  // Depthwise with padding: two channels, each its own kernel of width 3.
  const Array two = fromVector(std::vector<float>{1, 10, 2, 20, 3, 30}, {1, 3, 2});
  const Array kernel = fromVector(std::vector<float>{0, 1, 0, 1, 1, 1}, {2, 3, 1});
  EXPECT_EQ(conv1d(two, kernel, 1, 1, 1, 2).toVector<float>(), (std::vector<float>{1, 30, 2, 60, 3, 50}));
  // 2-D: a 2 x 2 sum over a 3 x 3 image.
  const Array image = arange(9).astype(Dtype::float32).reshape({1, 3, 3, 1});
  EXPECT_EQ(conv2d(image, ones({1, 2, 2, 1})).toVector<float>(), (std::vector<float>{8, 12, 20, 24}));
}

TEST(ArrayTest, BackendCheckCanBeForcedToFail) {
  EXPECT_TRUE(backendAvailable());
  ::setenv("KYR_ARRAY_BACKEND_UNAVAILABLE", "1", 1);
  EXPECT_FALSE(backendAvailable());
  ::unsetenv("KYR_ARRAY_BACKEND_UNAVAILABLE");
  EXPECT_GT(recommendedWorkingSetSize(), 0u);
}

// Matrix products run inside the layer's OpenMP threads; the BLAS library
// must not start a pool of its own that would compete with them for cores.
TEST(CoreSharingTest, BlasRunsOnTheCallingThreadFromTheStart) {
  EXPECT_EQ(openblas_get_num_threads(), 1);
  const Array product = matmul(ones({64, 64}), ones({64, 64}));
  EXPECT_FLOAT_EQ(product.index({0, 0}).item<float>(), 64.0f);
  EXPECT_EQ(openblas_get_num_threads(), 1);
}

}  // namespace
}  // namespace nd
