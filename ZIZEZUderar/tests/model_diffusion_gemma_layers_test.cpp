// The block-diffusion Gemma model's fused layer operations and
// configuration defaults, against plain double-precision references.
#include "ZIZEZUderar/model/DiffusionGemmaLayers.h"
#include "array/Ops.h"
#include "array/Random.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zizezuderar {
namespace {

TEST(DiffusionGemmaLayersTest, LayerKindsRepeatThePattern) {
  const std::string s = "sliding_attention";
  const std::string f = "full_attention";
  EXPECT_EQ(diffusionGemmaLayerTypes(12, 6), (std::vector<std::string>{s, s, s, s, s, f, s, s, s, s, s, f}));
  EXPECT_EQ(diffusionGemmaLayerTypes(8, 6), (std::vector<std::string>{s, s, s, s, s, f, s, s}));
  EXPECT_EQ(diffusionGemmaLayerTypes(4, 1), std::vector<std::string>(4, f));
  EXPECT_EQ(diffusionGemmaLayerTypes(4, 0), std::vector<std::string>(4, f));
  EXPECT_TRUE(diffusionGemmaLayerTypes(0, 6).empty());
}

TEST(DiffusionGemmaLayersTest, DefaultRopeParameters) {
  const auto parameters = diffusionGemmaDefaultRopeParameters();
  EXPECT_EQ(parameters.at("full_attention").at("partial_rotary_factor"), StringOrNumber::number(0.25f));
  EXPECT_EQ(parameters.at("full_attention").at("rope_theta"), StringOrNumber::number(1000000.0f));
  EXPECT_EQ(parameters.at("full_attention").at("rope_type"), StringOrNumber::string("proportional"));
  EXPECT_EQ(parameters.at("sliding_attention").at("rope_theta"), StringOrNumber::number(10000.0f));
  EXPECT_EQ(parameters.at("sliding_attention").at("rope_type"), StringOrNumber::string("default"));
  EXPECT_EQ(parameters.at("sliding_attention").size(), 2u);
}

TEST(DiffusionGemmaLayersTest, FusedOperationsMatchTheirFormulas) {
  nd::random::seed(4);
  const nd::Array residual = nd::random::normal({2, 8});
  const nd::Array input = nd::random::normal({2, 8});
  const nd::Array weight = nd::random::normal({8});
  const auto r = residual.toVector<float>(), x = input.toVector<float>(), w = weight.toVector<float>();
  const auto normed = diffusionGemmaAddRMSNorm(residual, input, weight).toVector<float>();
  const auto fused = diffusionGemmaGeluMul(input, residual).toVector<float>();
  for (int row = 0; row < 2; ++row) {
    double meanSquare = 0;
    for (int i = 0; i < 8; ++i) meanSquare += double(x[row * 8 + i]) * x[row * 8 + i] / 8;
    for (int i = 0; i < 8; ++i) {
      const int k = row * 8 + i;
      EXPECT_NEAR(normed[k], r[k] + x[k] / std::sqrt(meanSquare + 1e-6) * w[i], 1e-4);
      const double g = x[k];
      const double gelu = 0.5 * g * (1 + std::tanh(std::sqrt(2 / M_PI) * (g + 0.044715 * g * g * g)));
      EXPECT_NEAR(fused[k], gelu * r[k], 1e-4);
    }
  }
}

}  // namespace
}  // namespace zizezuderar
