// Building rotary layers from scaling dictionaries, and validating them.
#include "ZIZEZUderar/config/JSON5.h"
#include "ZIZEZUderar/config/ModelFactoryError.h"
#include "ZIZEZUderar/rope/RoPEFactory.h"
#include "ZIZEZUderar/rope/RoPEVariants.h"

#include "array/Ops.h"

#include <gtest/gtest.h>

namespace zizezuderar {
namespace {

std::optional<LooseDictionary> settings(const char* json5) {
  if (!json5) return std::nullopt;
  return JSONDecoder::json5().decode<LooseDictionary>(json5);
}

RotaryLayer build(const char* json5, std::optional<std::int64_t> maxPositions = std::nullopt) {
  return initializeRope(16, 10000, false, settings(json5), maxPositions);
}

TEST(RoPEFactoryTest, BuildsThePlainLayerWithItsScale) {
  struct Case {
    const char* json5;
    float scale;
  };
  const Case cases[] = {
      {nullptr, 1},
      {"{}", 1},
      {"{type: 'linear', factor: 4}", 0.25f},
      {"{type: 'linear'}", 1},
      {"{type: 'linear', factor: true}", 1},
      {"{type: 'default', factor: 4}", 1},
      {"{factor: 4}", 1},
      {"{type: 3, rope_type: 'llama3'}", 1},
      {"{type: 'mrope', mrope_section: [16, 24, 24]}", 1},
      {"{type: 'mrope', mrope_section: [16, 0, 24]}", 1},
      {"{type: 'mrope'}", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json5 ? c.json5 : "no dictionary");
    const auto plain = build(c.json5).as<nd::nn::RoPE>();
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->scale(), c.scale);
    EXPECT_EQ(plain->dims(), 16);
    EXPECT_EQ(plain->base(), 10000.0f);
  }
}

TEST(RoPEFactoryTest, BuildsEachVariantWithItsDefaults) {
  EXPECT_TRUE(build("{rope_type: 'llama3', factor: 8}").as<Llama3RoPE>());
  EXPECT_EQ(build("{rope_type: 'llama3'}").as<Llama3RoPE>()->maxPositionEmbeddings(), 2048);
  EXPECT_EQ(build("{rope_type: 'llama3'}", 8192).as<Llama3RoPE>()->maxPositionEmbeddings(), 8192);
  EXPECT_EQ(build("{type: 'proportional', partial_rotary_factor: 0.5}").as<ProportionalRoPE>()->rotatedDims(), 8);

  // YaRN with nothing but its type takes every default.
  const YarnRoPE defaults(16, false, 2048, 10000, 32, 4096, 32, 1, 1, 0);
  for (const char* json5 : {"{type: 'yarn'}", "{type: 'deepseek_yarn'}", "{rope_type: 'telechat3-yarn'}",
                            "{type: 'yarn', original_max_position_embeddings: 4096.5}"}) {
    SCOPED_TRACE(json5);
    const auto yarn = build(json5).as<YarnRoPE>();
    ASSERT_TRUE(yarn);
    EXPECT_TRUE(nd::arrayEqual(yarn->freqs(), defaults.freqs()));
    EXPECT_EQ(yarn->mscale(), defaults.mscale());
  }
  const auto scaled = build("{type: 'yarn', factor: 4, original_max_position_embeddings: 2048, mscale: 0.7}");
  const YarnRoPE expected(16, false, 2048, 10000, 4, 2048, 32, 1, 0.7f, 0);
  EXPECT_TRUE(nd::arrayEqual(scaled.as<YarnRoPE>()->freqs(), expected.freqs()));
  EXPECT_EQ(scaled.as<YarnRoPE>()->mscale(), expected.mscale());

  const char* longRope =
      "{type: 'longrope', original_max_position_embeddings: 4096, short_factor: [1, 1, 1, 1, 1, 1, 1, 1],"
      " long_factor: [1, 2, 3, 4, 5, 6, 7, 8]}";
  const auto su = initializeRope(16, 10000, true, settings(longRope), std::nullopt).as<SuScaledRoPE>();
  ASSERT_TRUE(su);
  EXPECT_EQ(su->originalMaxPositionEmbeddings(), 4096);
  EXPECT_NEAR(su->scale(), 1.19024, 1e-5);  // from a maximum of 131072
  EXPECT_EQ(build(longRope, 4096).as<SuScaledRoPE>()->scale(), 1.0f);
}

TEST(RoPEFactoryTest, RefusesWhatItCannotBuild) {
  struct Case {
    const char* json5;
    const char* message;
  };
  const Case cases[] = {
      {"{type: 'dynamic', factor: 2}", "Unsupported RoPE type: dynamic"},
      {"{rope_type: 'su'}", "Unsupported RoPE type: su"},
      {"{type: 'longrope', short_factor: [1], long_factor: [1]}", "longrope requires original_max_position_embeddings"},
      {"{type: 'longrope', original_max_position_embeddings: 40.5, short_factor: [1], long_factor: [1]}",
       "longrope requires original_max_position_embeddings"},
      {"{type: 'longrope', original_max_position_embeddings: 4096, long_factor: [1]}",
       "longrope requires short_factor"},
      {"{type: 'longrope', original_max_position_embeddings: 4096, short_factor: [1], long_factor: 'x'}",
       "longrope requires long_factor"},
      {"{type: 'longrope', original_max_position_embeddings: 4096, short_factor: [1], long_factor: [1, 2]}",
       "long_factor must hold one value per rotated channel pair (8); received 2."},
      {"{type: 'mrope', mrope_section: [16, 24]}", "mrope_section must contain three entries; received 2."},
      {"{type: 'linear', factor: 0}", "factor must be a positive number; received 0."},
      {"{type: 'llama3', factor: 0}", "Llama3RoPE frequencies must be finite and positive; received 0."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json5);
    try {
      build(c.json5);
      ADD_FAILURE() << "built";
    } catch (const ModelFactoryError& error) {
      EXPECT_EQ(error.kind(), ModelFactoryError::Kind::invalidConfiguration);
      EXPECT_EQ(error.message(), c.message);
    }
  }
  EXPECT_THROW(initializeRope(15, 10000, false, std::nullopt, std::nullopt), ModelFactoryError);
  EXPECT_THROW(initializeRope(16, 0, false, std::nullopt, std::nullopt), ModelFactoryError);
  EXPECT_THROW(initializeRope(15, 10000, false, settings("{type: 'yarn'}"), std::nullopt), ModelFactoryError);
}

TEST(RoPEFactoryTest, ResolvesTheTypeFromTypeThenRopeType) {
  EXPECT_EQ(ropeType(std::nullopt), std::nullopt);
  EXPECT_EQ(ropeType(settings("{}")), std::nullopt);
  EXPECT_EQ(ropeType(settings("{rope_type: 'llama3'}")), "llama3");
  EXPECT_EQ(ropeType(settings("{type: 'yarn', rope_type: 'llama3'}")), "yarn");
  EXPECT_EQ(ropeType(settings("{type: 3, rope_type: 'llama3'}")), std::nullopt);
  EXPECT_EQ(supportedRoPETypes().size(), 9u);
  EXPECT_EQ(yarnTypes().size(), 3u);
}

TEST(RoPEValidationTest, ReportsTheFirstFailingCheckWithItsContext) {
  struct Case {
    const char* json5;
    const char* message;  // nullptr: passes
  };
  const Case cases[] = {
      {nullptr, nullptr},
      {"{}", nullptr},
      {"{factor: 4}", nullptr},
      {"{type: 'default', factor: 4}", nullptr},
      {"{type: 'linear', factor: [2]}", nullptr},
      {"{type: 'linear', factor: true}", nullptr},
      {"{type: 'yarn'}", nullptr},
      {"{type: 'llama3', low_freq_factor: true, high_freq_factor: [4]}", nullptr},
      {"{type: 3, rope_type: 'llama3'}", "type must be a string"},
      {"{rope_type: [1, 2]}", "type must be a string"},
      {"{type: 'dynamic'}", "unsupported type 'dynamic'"},
      {"{type: 'dynamic', factor: 'x'}", "unsupported type 'dynamic'"},
      {"{type: 'linear', factor: '2'}", "factor must be numeric"},
      {"{factor: [1, 2]}", "factor must be numeric"},
      {"{type: 'llama3', low_freq_factor: [1, 2]}", "low_freq_factor must be numeric"},
      {"{type: 'llama3', high_freq_factor: 'x', low_freq_factor: 'y'}", "low_freq_factor must be numeric"},
      {"{type: 'llama3', original_max_position_embeddings: '8192'}",
       "original_max_position_embeddings must be numeric"},
      {"{type: 'longrope', short_factor: [1], long_factor: [1]}", "longrope requires original_max_position_embeddings"},
      {"{type: 'longrope', original_max_position_embeddings: 4096.5, short_factor: [1], long_factor: [1]}",
       "longrope requires original_max_position_embeddings"},
      {"{type: 'longrope', original_max_position_embeddings: 4096, short_factor: 'x', long_factor: [1]}",
       "longrope requires numeric short_factor"},
      {"{type: 'longrope', original_max_position_embeddings: 4096, short_factor: [1]}",
       "longrope requires numeric long_factor"},
      {"{type: 'longrope', original_max_position_embeddings: 4096, short_factor: [1], long_factor: [1.5, 2]}", nullptr},
      {"{type: 'mrope', mrope_section: [16, 24, 24]}", nullptr},
      {"{type: 'mrope', mrope_section: [16, 24]}", "mrope_section must contain three positive integers"},
      {"{type: 'mrope', mrope_section: [16, 0, 24]}", "mrope_section must contain three positive integers"},
      {"{type: 'mrope', mrope_section: 16}", "mrope_section must contain three positive integers"},
      {"{type: 'mrope', mrope_section: '16'}", "mrope_section must be an array of integers"},
      {"{type: 'mrope'}", "mrope_section must be an array of integers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json5 ? c.json5 : "no dictionary");
    try {
      validateRoPEConfiguration(settings(c.json5), "Qwen3Configuration.rope_scaling");
      EXPECT_EQ(c.message, nullptr) << "passed";
    } catch (const ModelFactoryError& error) {
      ASSERT_NE(c.message, nullptr) << error.what();
      EXPECT_EQ(std::string(error.what()),
                std::string("Invalid model configuration: Qwen3Configuration.rope_scaling: ") + c.message);
    }
  }
}

TEST(RoPEValidationTest, TakesACustomSetAndChecksSectionsDirectly) {
  const std::set<std::string> plainOnly = {"default", "linear"};
  try {
    validateRoPEConfiguration(settings("{type: 'yarn'}"), "ctx", plainOnly);
    ADD_FAILURE() << "passed";
  } catch (const ModelFactoryError& error) {
    EXPECT_EQ(error.message(), "ctx: unsupported type 'yarn'");
  }
  // Every default name passes the type check (some then fail their own).
  for (const std::string& name : supportedRoPETypes()) {
    const LooseDictionary typed = {{"type", StringOrNumber::string(name)}};
    try {
      validateRoPEConfiguration(typed, "ctx");
    } catch (const ModelFactoryError& error) {
      EXPECT_EQ(error.message().find("unsupported type"), std::string::npos) << name;
    }
  }
  EXPECT_THROW(validateMROPESection(std::nullopt, "Qwen2VLConfiguration"), ModelFactoryError);
  EXPECT_THROW(validateMROPESection(settings("{}"), "Qwen2VLConfiguration"), ModelFactoryError);
  EXPECT_NO_THROW(validateMROPESection(settings("{mrope_section: [1, 2, 3]}"), "Qwen2VLConfiguration"));
}

// A dictionary that passes validation with the default set always builds.
TEST(RoPEValidationTest, EveryValidatedConfigurationBuildsALayer) {
  const char* configurations[] = {
      "{}",
      "{factor: 4}",
      "{type: 'linear', factor: 2}",
      "{type: 'default'}",
      "{rope_type: 'llama3', factor: 8, low_freq_factor: 1, high_freq_factor: 4, original_max_position_embeddings: "
      "8192}",
      "{type: 'yarn', factor: 4}",
      "{type: 'deepseek_yarn', factor: 40, mscale: 1, mscale_all_dim: 1}",
      "{type: 'telechat3-yarn'}",
      "{type: 'proportional', partial_rotary_factor: 0.25}",
      "{type: 'longrope', original_max_position_embeddings: 4096, short_factor: [1], long_factor: [1]}",
      "{type: 'mrope', mrope_section: [2, 3, 3]}",
  };
  for (const char* json5 : configurations) {
    SCOPED_TRACE(json5);
    ASSERT_NO_THROW(validateRoPEConfiguration(settings(json5), "ctx"));
    const RotaryLayer layer = build(json5);
    const nd::Array x = nd::ones({1, 1, 2, 16});
    EXPECT_EQ(layer(x, 3).shape(), x.shape());
  }
}

}  // namespace
}  // namespace zizezuderar
