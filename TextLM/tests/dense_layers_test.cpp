// The formulas some dense architectures add to the family, checked on
// values worked out by hand: the XIELU activation, the reversed rotary
// periods, the long-context query scale and the growing rotary base.
#include <gtest/gtest.h>

#include <cmath>

#include "TextLM/dense/Apertus.h"
#include "TextLM/dense/DenseLayers.h"
#include "TextLM/dense/InternLM2.h"
#include "TextLM/dense/NanoChat.h"
#include "array/Ops.h"

namespace textlm::dense {
namespace {

using nd::Array;

float at(const Array& values, std::int64_t i) { return values.index({i}).item<float>(); }

TEST(DenseLayersTest, XieluFollowsItsTwoBranches) {
  const XIELU activation;
  const float softplus = std::log1p(std::exp(0.55f));
  const float positive = softplus;
  const float negative = 0.5f + softplus;
  const Array y = activation(nd::fromVector(std::vector<float>{1.0f, 0.0f, -30.0f}, {3}));
  EXPECT_NEAR(at(y, 0), positive + 0.5f, 1e-5);
  EXPECT_NEAR(at(y, 1), negative * (std::exp(-0.000001f) - 1.0f), 1e-9);
  EXPECT_NEAR(at(y, 2), -negative + (0.5f - negative) * -30.0f, 1e-4);
}

TEST(DenseLayersTest, NanoChatTurnsEveryPairTheOtherWay) {
  const NanoChatRoPE rope(128, 10000.0f);
  EXPECT_FLOAT_EQ(at(rope.freqs(), 0), -1.0f);
  EXPECT_NEAR(at(rope.freqs(), 1), -1.1548f, 1e-4);
  EXPECT_NEAR(at(rope.freqs(), 32), -100.0f, 1e-3);
  EXPECT_NEAR(at(rope.freqs(), 63), -8659.6f, 0.1);
}

TEST(DenseLayersTest, QueryScaleStepsAtEachMultipleOfTheOriginalContext) {
  const Array prompt = queryPositionScale(0, 20000, 0.1f, 16384);
  EXPECT_EQ(prompt.shape(), (nd::Shape{20000, 1}));
  EXPECT_FLOAT_EQ(prompt.index({16383, 0}).item<float>(), 1.0f);
  EXPECT_NEAR(prompt.index({16384, 0}).item<float>(), 1.0693147f, 1e-6);
  EXPECT_NEAR(queryPositionScale(40000, 40001, 0.1f, 16384).index({0, 0}).item<float>(), 1.1098612f, 1e-6);
}

TEST(DenseLayersTest, InternLM2BaseGrowsOnlyPastTheTrainedContext) {
  const Internlm2DynamicNTKScalingRoPE dynamic(64, 1024, false, 10000.0f, 1.0f);
  EXPECT_FLOAT_EQ(dynamic.base(1024), 10000.0f);
  EXPECT_NEAR(dynamic.base(2048), 10000.0f * std::pow(2.0f, 64.0f / 62.0f), 0.5);
  // With a linear scale of 0.5 the growth is 0.5 × end / max + 0.5.
  const Internlm2DynamicNTKScalingRoPE linear(64, 1024, false, 10000.0f, 0.5f);
  EXPECT_NEAR(linear.base(4096), 10000.0f * std::pow(2.5f, 64.0f / 62.0f), 0.5);
}

}  // namespace
}  // namespace textlm::dense
