// The rotary embedding variants against double-precision references written
// as plain loops: their frequencies, their scales and the rotation itself.
#include "ZIZEZUderar/config/JSON5.h"
#include "ZIZEZUderar/config/ModelFactoryError.h"
#include "ZIZEZUderar/rope/RoPEVariants.h"

#include "array/Ops.h"
#include "array/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace zizezuderar {
namespace {

constexpr double kPi = std::numbers::pi;

LooseDictionary dictionary(const char* json5) { return JSONDecoder::json5().decode<LooseDictionary>(json5); }

std::vector<double> plainFrequencies(double base, int dims, int count) {
  std::vector<double> frequencies;
  for (int j = 0; j < count; ++j) frequencies.push_back(std::pow(base, 2.0 * j / dims));
  return frequencies;
}

void expectFrequencies(const nd::Array& actual, const std::vector<double>& expected, double tolerance = 2e-5) {
  const std::vector<float> got = actual.toVector<float>();
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t j = 0; j < got.size(); ++j) {
    EXPECT_NEAR(got[j], expected[j], tolerance * std::fabs(expected[j])) << "pair " << j;
  }
}

// x [B, H, L, D] rotated in double: pair j of row i of sequence b turns by
// (start_b + i) / frequencies[j]; `traditional` pairs adjacent channels,
// otherwise the halves of the first `dims` channels. Channels from `dims` on
// pass, and the first `dims` are multiplied by `scale` first.
std::vector<double> referenceRotation(const nd::Array& x, int dims, bool traditional,
                                      const std::vector<double>& frequencies, const std::vector<std::int64_t>& starts,
                                      double scale = 1.0) {
  const nd::Shape shape = x.shape();
  const std::int64_t batch = shape[0], heads = shape[1], length = shape[2], width = shape[3];
  const std::vector<float> input = x.toVector<float>();
  std::vector<double> out(input.begin(), input.end());
  for (std::int64_t b = 0; b < batch; ++b) {
    for (std::int64_t h = 0; h < heads; ++h) {
      for (std::int64_t i = 0; i < length; ++i) {
        const std::size_t row = static_cast<std::size_t>(((b * heads + h) * length + i) * width);
        const double position = static_cast<double>(starts[starts.size() == 1 ? 0 : b] + i);
        for (int j = 0; j < dims / 2; ++j) {
          const std::size_t first = row + (traditional ? 2 * j : j);
          const std::size_t second = row + (traditional ? 2 * j + 1 : j + dims / 2);
          const double angle = position / frequencies[static_cast<std::size_t>(j)];
          const double a = scale * input[first], c = scale * input[second];
          out[first] = a * std::cos(angle) - c * std::sin(angle);
          out[second] = a * std::sin(angle) + c * std::cos(angle);
        }
      }
    }
  }
  return out;
}

void expectClose(const nd::Array& actual, const std::vector<double>& expected, double tolerance = 2e-4) {
  const std::vector<float> got = actual.toVector<float>();
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], expected[i], tolerance) << "element " << i;
}

TEST(RoPEVariantsTest, Llama3ScalesLowFrequenciesAndSmoothsTheMiddleBand) {
  const int dims = 64;
  const double base = 500000, factor = 8, low = 1, high = 4, old = 8192;
  const Llama3RoPE rope(dims, 131072, false, float(base),
                        dictionary("{rope_type: 'llama3', factor: 8, low_freq_factor: 1, high_freq_factor: 4, "
                                   "original_max_position_embeddings: 8192}"));
  std::vector<double> expected;
  int bands[3] = {0, 0, 0};
  for (double frequency : plainFrequencies(base, dims, dims / 2)) {
    const double wavelength = 2 * kPi * frequency;
    const double scaled = wavelength > old / low ? frequency * factor : frequency;
    const bool medium = wavelength > old / high && wavelength < old / low;
    const double smooth = (old / wavelength - low) / (high - low);
    expected.push_back(medium ? scaled / ((1 - smooth) / factor + smooth) : scaled);
    ++bands[wavelength > old / low ? 2 : medium ? 1 : 0];
  }
  // The settings reach every band: unchanged, smoothed and scaled.
  EXPECT_GT(bands[0], 0);
  EXPECT_GT(bands[1], 0);
  EXPECT_GT(bands[2], 0);
  expectFrequencies(rope.freqs(), expected);

  nd::random::seed(11);
  const nd::Array x = nd::random::normal({1, 2, 5, dims});
  expectClose(rope(x, 3), referenceRotation(x, dims, false, expected, {3}));
}

TEST(RoPEVariantsTest, Llama3WithUnitFactorKeepsThePlainFrequencies) {
  const Llama3RoPE rope(32, 2048, true, 10000, dictionary("{factor: 1, low_freq_factor: 1, high_freq_factor: 4}"));
  expectFrequencies(rope.freqs(), plainFrequencies(10000, 32, 16));
  try {
    Llama3RoPE(32, 2048, false, 10000, std::nullopt);
    ADD_FAILURE() << "built without a dictionary";
  } catch (const ModelFactoryError& error) {
    EXPECT_EQ(error.message(), "Llama3RoPE requires scaling_config");
  }
}

TEST(RoPEVariantsTest, ProportionalRotatesTheLeadingPartOfEachHalf) {
  const int dims = 16;
  const ProportionalRoPE rope(dims, false, 10000, dictionary("{partial_rotary_factor: 0.25, factor: 2}"));
  ASSERT_EQ(rope.rotatedDims(), 4);
  std::vector<double> frequencies;
  for (int j = 0; j < 2; ++j) frequencies.push_back(2 * std::pow(10000.0, 2.0 * j / dims));  // divides by dims
  expectFrequencies(*rope.freqs(), frequencies);

  // Channels 0-1 and 8-9 rotate as one half-split rotation of 4 channels;
  // the rest, and 4 extra channels after the head, pass unchanged.
  nd::random::seed(12);
  const nd::Array x = nd::random::normal({2, 1, 3, dims + 4});
  const std::vector<float> input = x.toVector<float>();
  const std::vector<float> got = rope(x, 2).toVector<float>();
  for (std::size_t row = 0; row < 6; ++row) {
    const std::size_t at = row * (dims + 4);
    const double position = 2 + double(row % 3);
    for (int j = 0; j < 2; ++j) {
      const double angle = position / frequencies[std::size_t(j)];
      const double a = input[at + j], b = input[at + 8 + j];
      EXPECT_NEAR(got[at + j], a * std::cos(angle) - b * std::sin(angle), 2e-5);
      EXPECT_NEAR(got[at + 8 + j], a * std::sin(angle) + b * std::cos(angle), 2e-5);
    }
    for (std::size_t c : {2, 3, 7, 10, 15, 16, 19}) EXPECT_EQ(got[at + c], input[at + c]) << c;
  }
}

TEST(RoPEVariantsTest, ProportionalWithNothingToRotateReturnsItsInput) {
  nd::random::seed(13);
  const nd::Array x = nd::random::normal({1, 1, 2, 8});
  for (const char* settings : {"{partial_rotary_factor: 0}", "{partial_rotary_factor: 0.1}"}) {
    const ProportionalRoPE rope(8, false, 10000, dictionary(settings));
    EXPECT_EQ(rope.rotatedDims(), 0) << settings;
    EXPECT_FALSE(rope.freqs());
    EXPECT_TRUE(nd::arrayEqual(rope(x, 4), x));
  }
  // Without a dictionary the whole head rotates.
  EXPECT_EQ(ProportionalRoPE(8, false, 10000, std::nullopt).rotatedDims(), 8);
  EXPECT_THROW(ProportionalRoPE(8, false, 10000, dictionary("{partial_rotary_factor: 2}")), ModelFactoryError);
  EXPECT_THROW(ProportionalRoPE(8, false, 10000, dictionary("{partial_rotary_factor: Infinity}")), ModelFactoryError);
}

// YaRN frequencies and scale in double, from the same settings.
struct YarnReference {
  std::vector<double> frequencies;
  double mscale;
  YarnReference(int d, double base, double factor, double original, double betaFast, double betaSlow, double mscale,
                double mscaleAllDim) {
    this->mscale =
        factor <= 1 ? 1 : (0.1 * mscale * std::log(factor) + 1) / (0.1 * mscaleAllDim * std::log(factor) + 1);
    double low = std::floor(d * std::log(original / (2 * betaFast * kPi)) / (2 * std::log(base)));
    double high = std::ceil(d * std::log(original / (2 * betaSlow * kPi)) / (2 * std::log(base)));
    low = std::max(low, 0.0);
    high = std::min(high, double(d - 1));
    if (low == high) high += 0.001;
    for (int j = 0; j < d / 2; ++j) {
      const double ramp = std::clamp((j - low) / (high - low), 0.0, 1.0);
      const double mask = 1 - ramp;
      const double extrapolation = std::pow(base, 2.0 * j / d), interpolation = factor * extrapolation;
      frequencies.push_back(interpolation * extrapolation / (interpolation * mask + extrapolation * (1 - mask)));
    }
  }
};

TEST(RoPEVariantsTest, YarnMatchesItsReferenceAndScalesOnlyTheRotatedChannels) {
  const int d = 32;
  const YarnRoPE rope(d, false, 2048, 10000, 4, 4096, 32, 1, 1, 0);
  const YarnReference reference(d, 10000, 4, 4096, 32, 1, 1, 0);
  expectFrequencies(rope.freqs(), reference.frequencies);
  EXPECT_NEAR(rope.mscale(), reference.mscale, 1e-6);
  EXPECT_NE(rope.mscale(), 1.0f);

  nd::random::seed(14);
  const nd::Array x = nd::random::normal({1, 1, 4, d + 8});
  const nd::Array before = nd::copy(x);
  std::vector<double> expected = referenceRotation(x, d, false, reference.frequencies, {6}, reference.mscale);
  expectClose(rope(x, 6), expected);
  EXPECT_TRUE(nd::arrayEqual(x, before));  // the caller's array is untouched

  // A factor of at most 1 leaves the input unscaled.
  EXPECT_EQ(YarnRoPE(d, false, 2048, 10000, 1).mscale(), 1.0f);
}

TEST(RoPEVariantsTest, YarnClampsItsCorrectionRangeAndStepsWhenItCollapses) {
  struct Case {
    int d;
    double base, factor, original, betaFast, betaSlow;
  };
  const Case cases[] = {
      {64, 10000, 40, 4096, 32, 1},  // ordinary range
      {16, 10000, 8, 1e9, 32, 1},    // upper bound beyond d − 1
      {64, 10000, 8, 16, 32, 1},     // lower bound below 0
      {64, 1e6, 4, 4096, 32, 32},    // equal betas
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.d);
    const YarnRoPE rope(c.d, false, 2048, float(c.base), float(c.factor), std::int64_t(c.original), float(c.betaFast),
                        float(c.betaSlow));
    expectFrequencies(rope.freqs(),
                      YarnReference(c.d, c.base, c.factor, c.original, c.betaFast, c.betaSlow, 1, 0).frequencies, 1e-4);
  }
  // Equal bounds make a step from 0 to 1 just past the bound.
  EXPECT_EQ(yarnLinearRampMask(2, 2, 5), (std::vector<float>{0, 0, 0, 1, 1}));
  EXPECT_THROW(YarnRoPE(7), ModelFactoryError);
  EXPECT_THROW(YarnRoPE(8, false, 2048, 10000, 4, 4096, 0), ModelFactoryError);  // a zero beta divides by zero
}

TEST(RoPEVariantsTest, DynamicNTKRaisesTheBase) {
  const DynamicNTKAlphaRoPE rope(16, 10000, 1000, true);
  const double scaledBase = 10000 * std::pow(1000.0, 16.0 / 14.0);
  expectFrequencies(rope.freqs(), plainFrequencies(scaledBase, 16, 8), 5e-5);
  nd::random::seed(15);
  const nd::Array x = nd::random::normal({1, 2, 3, 16});
  expectClose(rope(x, 1), referenceRotation(x, 16, true, plainFrequencies(scaledBase, 16, 8), {1}));
  EXPECT_THROW(DynamicNTKAlphaRoPE(9), ModelFactoryError);
}

TEST(RoPEVariantsTest, SuScaledUsesLongFactorsAndScalesHalfSplitRotation) {
  const int d = 8;
  const std::vector<float> longFactor = {1, 2, 4, 8};
  const SuScaledRoPE rope(d, 10000, 131072, 4096, {1, 1, 1, 1}, longFactor);
  EXPECT_NEAR(rope.scale(), std::sqrt(1 + std::log(32.0) / std::log(4096.0)), 1e-6);
  EXPECT_NEAR(rope.scale(), 1.19024, 1e-5);
  std::vector<double> frequencies = plainFrequencies(10000, d, 4);
  for (std::size_t j = 0; j < 4; ++j) frequencies[j] *= longFactor[j];
  expectFrequencies(rope.freqs(), frequencies);

  nd::random::seed(16);
  const nd::Array x = nd::random::normal({2, 1, 3, d});
  const nd::Array before = nd::copy(x);
  expectClose(rope(x, nd::fromVector(std::vector<std::int32_t>{0, 9}, {2})),
              referenceRotation(x, d, false, frequencies, {0, 9}, rope.scale()));
  EXPECT_TRUE(nd::arrayEqual(x, before));

  EXPECT_EQ(SuScaledRoPE(d, 10000, 4096, 4096).scale(), 1.0f);
  EXPECT_EQ(SuScaledRoPE(d, 10000, 1024, 4096).scale(), 1.0f);
  EXPECT_EQ(SuScaledRoPE(d, 10000, 131072, 4096, {1}, {1}, std::nullopt, 0.5f).scale(), 0.5f);
  EXPECT_THROW(SuScaledRoPE(d, 10000, 131072, 4096, {1}, {1, 2, 3}), ModelFactoryError);
  EXPECT_THROW(SuScaledRoPE(d, 10000, 131072, 0), ModelFactoryError);
  EXPECT_THROW(SuScaledRoPE(6 + 1), ModelFactoryError);
}

TEST(RoPEVariantsTest, ArrayOffsetsRotateEachSequenceFromItsOwnStart) {
  const Llama3RoPE rope(16, 2048, false, 10000, dictionary("{factor: 4}"));
  nd::random::seed(17);
  const nd::Array x = nd::random::normal({2, 2, 3, 16});
  const nd::Array together = rope(x, nd::fromVector(std::vector<std::int32_t>{4, 4}, {2}));
  EXPECT_TRUE(nd::allClose(together, rope(x, 4), 1e-6, 1e-6));
  const nd::Array apart = rope(x, nd::fromVector(std::vector<std::int32_t>{0, 5}, {2}));
  EXPECT_TRUE(nd::allClose(nd::sliceAxis(apart, 0, 1, 2), nd::sliceAxis(rope(x, 5), 0, 1, 2), 1e-6, 1e-6));
  EXPECT_TRUE(nd::allClose(nd::sliceAxis(apart, 0, 0, 1), nd::sliceAxis(rope(x, 0), 0, 0, 1), 1e-6, 1e-6));
}

}  // namespace
}  // namespace zizezuderar
