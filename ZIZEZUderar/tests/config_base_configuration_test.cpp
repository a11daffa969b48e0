// Decoding and encoding the shared part of config.json: model type,
// quantisation with per-layer overrides, end-of-sequence ids.
#include "ZIZEZUderar/config/BaseConfiguration.h"
#include "ZIZEZUderar/config/JSON5.h"

#include "platform/json/Errors.h"
#include "platform/json/Json.h"

#include <gtest/gtest.h>

namespace zizezuderar {
namespace {

using Quantization = BaseConfiguration::Quantization;
using nd::QuantizationMode;

BaseConfiguration decode(const std::string& text) { return JSONDecoder::json5().decode<BaseConfiguration>(text); }

TEST(BaseConfigurationTest, ReadsQuantizationWithPerLayerOverrides) {
  const BaseConfiguration configuration = decode(R"({
    "model_type": "qwen3",
    "quantization": {
      "group_size": 64, "bits": 4,
      "quant_method": "mlx", "linear_class": "QuantizedLinear", "quantization_mode": "mxfp4",
      "lm_head": false,
      "model.embed_tokens": true,
      "model.layers.0.mlp.down_proj": {"group_size": 32, "bits": 8, "mode": "mxfp8"},
    },
    "hidden_size": 1024,
  })");
  EXPECT_EQ(configuration.modelType(), "qwen3");
  ASSERT_TRUE(configuration.quantization());
  EXPECT_EQ(*configuration.quantization(), Quantization(64, 4));
  EXPECT_EQ(configuration.quantization()->storedMode(), std::nullopt);
  EXPECT_EQ(configuration.quantization()->asTuple(), std::make_tuple(64, 4, QuantizationMode::affine));

  const auto perLayer = *configuration.perLayerQuantization();
  EXPECT_EQ(perLayer.quantization(), Quantization(64, 4));
  EXPECT_EQ(perLayer.perLayerQuantization().size(), 2u);
  EXPECT_EQ(perLayer.quantization("lm_head"), std::nullopt);
  EXPECT_EQ(perLayer.quantization("model.embed_tokens"), Quantization(64, 4));
  EXPECT_EQ(perLayer.quantization("model.layers.0.mlp.down_proj"), Quantization(32, 8, QuantizationMode::mxfp8));
  EXPECT_EQ(perLayer.quantization("model.layers.0.mlp.down_proj")->asTuple(),
            std::make_tuple(32, 8, QuantizationMode::mxfp8));
  // Paths match exactly: no prefix, suffix or case folding.
  EXPECT_EQ(perLayer.quantization("lm_head.weight"), Quantization(64, 4));
  EXPECT_EQ(perLayer.quantization("LM_HEAD"), Quantization(64, 4));
}

TEST(BaseConfigurationTest, StoredAffineDiffersFromNoModeButReadsTheSame) {
  const Quantization stored(64, 4, QuantizationMode::affine);
  EXPECT_NE(stored, Quantization(64, 4));
  EXPECT_EQ(stored.mode(), Quantization(64, 4).mode());
  EXPECT_EQ(stored.asTuple(), Quantization(64, 4).asTuple());
}

TEST(BaseConfigurationTest, AbsentAndNullMembersReadAsAbsent) {
  for (const char* text :
       {R"({"model_type": "llama"})",
        R"({"model_type": "llama", "quantization": null, "text_config": null, "eos_token_id": null})"}) {
    SCOPED_TRACE(text);
    const BaseConfiguration configuration = decode(text);
    EXPECT_EQ(configuration.quantization(), std::nullopt);
    EXPECT_FALSE(configuration.perLayerQuantization());
    EXPECT_TRUE(configuration.effectiveEOSTokenIds().empty());
    EXPECT_EQ(platform::json::encode(configuration), R"({"model_type":"llama"})");
  }
}

TEST(BaseConfigurationTest, EffectiveEOSTokenIdsPreferTheTopLevelKey) {
  using Ids = std::set<std::int64_t>;
  struct Case {
    const char* members;
    Ids ids;
  };
  const Case cases[] = {
      {R"("eos_token_id": 2)", Ids{2}},
      {R"("eos_token_id": [2, 7, 2])", Ids{2, 7}},
      {R"("eos_token_id": [], "text_config": {"eos_token_id": [1, 106]})", Ids{}},
      {R"("text_config": {"eos_token_id": [1, 106], "hidden_size": 8})", Ids{1, 106}},
      {R"("text_config": {"eos_token_id": 5})", Ids{5}},
      {R"("text_config": {})", Ids{}},
      {R"("eos_token_id": null, "text_config": {"eos_token_id": 3})", Ids{3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.members);
    EXPECT_EQ(decode(std::string(R"({"model_type": "m", )") + c.members + "}").effectiveEOSTokenIds(), c.ids);
  }
}

TEST(BaseConfigurationTest, RefusesBrokenQuantizationAndIds) {
  struct Case {
    const char* text;
    platform::json::DecodeError::Kind kind;
    const char* path;
  };
  using Kind = platform::json::DecodeError::Kind;
  const Case cases[] = {
      {R"({"quantization": {"group_size": 64, "bits": 4}})", Kind::keyNotFound, "model_type"},
      {R"({"model_type": "m", "quantization": {"bits": 4}})", Kind::keyNotFound, "quantization.group_size"},
      {R"({"model_type": "m", "quantization": {"group_size": 64, "bits": 4.5}})", Kind::dataCorrupted,
       "quantization.bits"},
      {R"({"model_type": "m", "quantization": {"group_size": "64", "bits": 4}})", Kind::typeMismatch,
       "quantization.group_size"},
      {R"({"model_type": "m", "quantization": {"group_size": 64, "bits": 4, "mode": "int4"}})", Kind::dataCorrupted,
       "quantization.mode"},
      {R"({"model_type": "m", "quantization": {"group_size": 64, "bits": 4, "model.norm": "skip"}})",
       Kind::typeMismatch, "quantization.model.norm"},
      {R"({"model_type": "m", "quantization": {"group_size": 64, "bits": 4, "model.norm": null}})", Kind::valueNotFound,
       "quantization.model.norm"},
      {R"({"model_type": "m", "quantization": {"group_size": 64, "bits": 4, "model.norm": 8}})", Kind::typeMismatch,
       "quantization.model.norm"},
      {R"({"model_type": "m", "quantization": {"group_size": 64, "bits": 4, "model.norm": {"bits": 8}}})",
       Kind::keyNotFound, "quantization.model.norm.group_size"},
      {R"({"model_type": "m", "quantization": {"group_size": 0, "bits": 4}})", Kind::dataCorrupted,
       "quantization.group_size"},
      {R"({"model_type": "m", "quantization": {"group_size": 64, "bits": -4}})", Kind::dataCorrupted,
       "quantization.bits"},
      {R"({"model_type": "m", "eos_token_id": "2"})", Kind::typeMismatch, "eos_token_id"},
      {R"({"model_type": "m", "text_config": {"eos_token_id": [1.5]}})", Kind::typeMismatch,
       "text_config.eos_token_id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      decode(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const platform::json::DecodeError& error) {
      EXPECT_EQ(error.kind(), c.kind) << error.what();
      EXPECT_EQ(error.codingPath(), c.path) << error.what();
    }
  }
  try {
    decode(R"({"model_type": "m", "quantization": {"group_size": 0, "bits": 4}})");
  } catch (const platform::json::DecodeError& error) {
    EXPECT_STREQ(error.what(), "The given data was not valid input: group_size must be positive; received 0.");
  }
}

TEST(BaseConfigurationTest, EncodesWhatItDecodedExceptTrueEntries) {
  const BaseConfiguration configuration = decode(R"({
    "model_type": "gemma3",
    "quantization": {"group_size": 32, "bits": 8, "mode": "affine", "a": false, "b": true,
                     "c": {"group_size": 64, "bits": 4}},
    "text_config": {"eos_token_id": [1, 106], "vocab_size": 10},
    "eos_token_id": [7],
  })");
  const std::string text = platform::json::encode(configuration);
  EXPECT_EQ(text, R"({"model_type":"gemma3","quantization":{"group_size":32,"bits":8,"mode":"affine","a":false,)"
                  R"("c":{"group_size":64,"bits":4}},"text_config":{"eos_token_id":[1,106]},"eos_token_id":7})");
  const BaseConfiguration back = JSONDecoder().decode<BaseConfiguration>(text);
  EXPECT_EQ(platform::json::encode(back), text);

  const BaseConfiguration built("llama", std::nullopt, IntOrIntArray(3), std::nullopt);
  EXPECT_EQ(platform::json::encode(built), R"({"model_type":"llama","text_config":{"eos_token_id":3}})");
  EXPECT_EQ(built.effectiveEOSTokenIds(), std::set<std::int64_t>{3});
}

}  // namespace
}  // namespace zizezuderar
