#include <gtest/gtest.h>

#include <cmath>

#include "array/Fft.h"
#include "array/Memory.h"
#include "array/Ops.h"

namespace nd {
namespace {

TEST(MemoryTest, CountsLiveArraysAndThePeak) {
  const std::size_t before = memory::activeMemory();
  memory::resetPeakMemory();
  {
    const Array big = zeros({1024, 1024});
    EXPECT_GE(memory::activeMemory(), before + 4u * 1024 * 1024);
  }
  EXPECT_LT(memory::activeMemory(), before + 4u * 1024 * 1024);
  EXPECT_GE(memory::peakMemory(), before + 4u * 1024 * 1024);
  EXPECT_EQ(memory::cacheMemory(), 0u);
}

TEST(MemoryTest, CountsEachBufferOnce) {
  const Array a = zeros({4, 8});  // 128 bytes of float32
  const Array b = zeros({16}, Dtype::int32);
  const Array view = a.index({Slice(0, 2)});
  EXPECT_EQ(memory::bufferSize({}), 0u);
  EXPECT_EQ(memory::bufferSize({a}), 128u);
  EXPECT_EQ(memory::bufferSize({a, view, a}), 128u);
  EXPECT_EQ(memory::bufferSize({a, b, Array()}), 128u + 64u);
}

TEST(FftTest, TransformsMatchTheDefinitionAndInvert) {
  const Array x = fromVector(std::vector<float>{1, 2, 0, -1}, {4});
  const Array spectrum = fft::fft(x);
  EXPECT_EQ(spectrum.dtype(), Dtype::complex64);
  // X_k = sum_n x_n e^{-2 pi i k n / 4}
  const auto re = fft::real(spectrum).toVector<float>(), im = fft::imag(spectrum).toVector<float>();
  for (int k = 0; k < 4; ++k) {
    double r = 0, i = 0;
    const double xs[] = {1, 2, 0, -1};
    for (int n = 0; n < 4; ++n) {
      r += xs[n] * std::cos(-2 * M_PI * k * n / 4);
      i += xs[n] * std::sin(-2 * M_PI * k * n / 4);
    }
    EXPECT_NEAR(re[std::size_t(k)], r, 1e-5);
    EXPECT_NEAR(im[std::size_t(k)], i, 1e-5);
  }
  EXPECT_EQ(fft::rfft(x).shape(), (Shape{3}));
  EXPECT_TRUE(allClose(fft::irfft(fft::rfft(x), 4), x, 1e-5, 1e-5));
  EXPECT_TRUE(allClose(fft::real(fft::ifft(spectrum)), x, 1e-5, 1e-5));
}

}  // namespace
}  // namespace nd
