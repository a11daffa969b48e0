// Reading the dense architectures' config.json: decoding errors name the
// key, values no model can be built from are refused with a configuration
// error naming key and value, rotary scaling is checked in order, defaults
// and encoding follow the record; and the Llama chat conventions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "TextLM/MessageGenerators.h"
#include "TextLM/dense/DenseArchitectures.h"
#include "TextLM/dense/DenseConfiguration.h"
#include "TextLM/dense/Llama.h"
#include "TextLM/dense/OpenELM.h"
#include "ZIZEZUderar/config/ModelFactoryError.h"
#include "ZIZEZUderar/loading/UserInput.h"
#include "ZIZEZUderar/testing/ByteTokenizer.h"
#include "platform/json/Errors.h"
#include "platform/json/Json.h"

namespace textlm::dense {
namespace {

using nlohmann::json;

json llamaMinimal() {
  return {{"hidden_size", 32},       {"num_hidden_layers", 2}, {"intermediate_size", 64},
          {"num_attention_heads", 4}, {"rms_norm_eps", 1e-5},   {"vocab_size", 40}};
}

json with(json base, const json& changes) {
  base.merge_patch(changes);
  return base;
}

std::string failureOf(const std::string& modelType, const json& configuration) {
  try {
    denseArchitectures().at(modelType)(configuration.dump());
  } catch (const std::exception& error) {
    return error.what();
  }
  return "built";
}

struct RefusedCase {
  std::string modelType;
  json configuration;
  std::string message;
};

TEST(DenseConfigurationTest, RefusesWhatNoModelCanBeBuiltFromNamingTheKey) {
  const json granite = with(llamaMinimal(), {{"logits_scaling", 1.0},
                                             {"attention_multiplier", 1.0},
                                             {"embedding_multiplier", 1.0},
                                             {"residual_multiplier", 1.0},
                                             {"max_position_embeddings", 64},
                                             {"num_key_value_heads", 2},
                                             {"attention_bias", false},
                                             {"mlp_bias", false},
                                             {"tie_word_embeddings", true}});
  const std::vector<RefusedCase> cases = {
      {"llama", with(llamaMinimal(), {{"num_attention_heads", 0}}),
       "Invalid model configuration: num_attention_heads must be at least 1; received 0."},
      {"llama", with(llamaMinimal(), {{"vocab_size", 0}}),
       "Invalid model configuration: vocab_size must be at least 1; received 0."},
      {"llama", with(llamaMinimal(), {{"num_hidden_layers", -1}}),
       "Invalid model configuration: num_hidden_layers must not be negative; received -1."},
      {"llama", with(llamaMinimal(), {{"num_key_value_heads", 3}}),
       "Invalid model configuration: num_key_value_heads must divide num_attention_heads; received 3."},
      {"llama", with(llamaMinimal(), {{"head_dim", 0}}),
       "Invalid model configuration: head_dim must be at least 1; received 0."},
      {"mistral", with(llamaMinimal(), {{"num_attention_heads", 64}}),
       "Invalid model configuration: num_attention_heads must not exceed hidden_size; received 64."},
      {"helium", with(llamaMinimal(), {{"head_dim", 16}}),
       "Invalid model configuration: head_dim must equal hidden_size / num_attention_heads (8); received 16."},
      {"granite", with(granite, {{"logits_scaling", 0.0}}),
       "Invalid model configuration: logits_scaling must be a finite number other than 0; received 0."},
      {"minicpm", with(llamaMinimal(), {{"max_position_embeddings", 64}, {"dim_model_base", 0}}),
       "Invalid model configuration: dim_model_base must be at least 1; received 0."},
      {"smollm3", with(llamaMinimal(), {{"no_rope_layer_interval", 0}}),
       "Invalid model configuration: no_rope_layer_interval must be at least 1; received 0."},
      {"nanbeige", with(llamaMinimal(), {{"num_key_value_heads", 2}, {"loop_share_kv", true}}),
       "Invalid model configuration: NanbeigeConfiguration: enable_double_loop_split, loop_share_kv, and "
       "enable_depth_attention are not yet supported."},
      {"internlm2", with(llamaMinimal(), {{"max_position_embeddings", 64}, {"rope_scaling", {{"type", "linear"}, {"factor", "x"}}}}),
       "Invalid model configuration: ropeScaling.factor must be a float"},
      {"olmo3", with(llamaMinimal(), {{"max_position_embeddings", 64}, {"sliding_window", 8}, {"layer_types", {"full_attention"}}}),
       "Invalid model configuration: layer_types must have an entry for each of the 2 layers; received 1."},
  };
  for (const RefusedCase& refused : cases) {
    EXPECT_EQ(failureOf(refused.modelType, refused.configuration), refused.message) << refused.configuration.dump();
  }
  EXPECT_EQ(failureOf("granite", granite), "built");
}

TEST(DenseConfigurationTest, ReportsTheFirstMissingOrMistypedKey) {
  json missing = llamaMinimal();
  missing.erase("intermediate_size");
  missing.erase("vocab_size");
  EXPECT_EQ(failureOf("llama", missing), "Coding key `intermediate_size` not found.");
  EXPECT_EQ(failureOf("llama", with(llamaMinimal(), {{"hidden_size", "32"}})),
            "Type mismatch for `hidden_size` key, expected `Int` type.");
  EXPECT_EQ(failureOf("llama", with(llamaMinimal(), {{"tie_word_embeddings", 1}})),
            "Type mismatch for `tie_word_embeddings` key, expected `Bool` type.");
  EXPECT_EQ(failureOf("ernie4_5", with(llamaMinimal(), {{"max_position_embeddings", 64},
                                                         {"num_key_value_heads", 2},
                                                         {"rope_theta", 10000.0},
                                                         {"use_bias", false},
                                                         {"tie_word_embeddings", true}})),
            "Coding key `head_dim` not found.");
}

TEST(DenseConfigurationTest, ChecksLlamaRotaryScalingInOrder) {
  const std::vector<std::pair<json, std::string>> cases = {
      {json::object(), "rope_scaling must contain 'factor'"},
      {{{"type", "linear"}}, "rope_scaling must contain 'factor'"},
      {{{"factor", 2.0}}, "rope_scaling must contain either 'type' or 'rope_type'"},
      {{{"factor", 2.0}, {"type", "yarn"}}, "rope_scaling 'type' currently only supports 'linear', 'dynamic', or 'llama3'"},
      {{{"factor", 2.0}, {"type", "yarn"}, {"rope_type", "linear"}},
       "rope_scaling 'type' currently only supports 'linear', 'dynamic', or 'llama3'"},
  };
  for (const auto& [scaling, message] : cases) {
    try {
      platform::json::decode<LlamaConfiguration>(with(llamaMinimal(), {{"rope_scaling", scaling}}).dump());
      ADD_FAILURE() << "accepted " << scaling.dump();
    } catch (const platform::json::DecodeError& error) {
      EXPECT_EQ(error.kind(), platform::json::DecodeError::Kind::dataCorrupted);
      EXPECT_EQ(error.codingPath(), "rope_scaling");
      EXPECT_EQ(error.description(), message);
    }
  }
  const auto numeric =
      platform::json::decode<LlamaConfiguration>(with(llamaMinimal(), {{"rope_scaling", {{"factor", 2.0}, {"rope_type", 3}}}}).dump());
  EXPECT_TRUE(numeric.ropeScaling.has_value());
  EXPECT_EQ(failureOf("llama", with(llamaMinimal(), {{"rope_scaling", {{"factor", 2.0}, {"rope_type", 3}}}})), "built");
}

TEST(DenseConfigurationTest, MinimalLlamaTakesItsDefaultsAndWritesThemBack) {
  const auto configuration = decodeConfiguration<LlamaConfiguration>("// a comment\n" + llamaMinimal().dump());
  EXPECT_EQ(configuration.kvHeads, 4);
  EXPECT_EQ(configuration.headDim(), 8);
  EXPECT_EQ(configuration.ropeTheta, 10000.0f);
  EXPECT_TRUE(configuration.tieWordEmbeddings);
  const json written = json::parse(platform::json::encode(configuration));
  EXPECT_EQ(written, with(llamaMinimal(), {{"num_key_value_heads", 4},
                                           {"rope_theta", 10000},
                                           {"rope_traditional", false},
                                           {"tie_word_embeddings", true},
                                           {"attention_bias", false},
                                           {"mlp_bias", false}}));
  const LlamaModel model(configuration);
  EXPECT_FALSE(model.lmHead.has_value());
  EXPECT_EQ(model.kvHeads(), (std::vector<std::int64_t>{4, 4}));
}

TEST(DenseConventionsTest, LlamaOffersTheLlama3ToolCallsByTypeVocabularyAndRotaryType) {
  const json llama3Scaling = {{"factor", 8.0}, {"rope_type", "llama3"}};
  const json typeOnlyScaling = {{"factor", 8.0}, {"type", "llama3"}};
  const std::vector<std::pair<json, bool>> cases = {
      {json::object(), false},
      {{{"model_type", "llama"}}, false},
      {{{"model_type", "Llama"}, {"vocab_size", 128256}}, true},
      {{{"model_type", "LLAMA"}, {"vocab_size", 128256}, {"rope_scaling", typeOnlyScaling}}, true},
      {{{"model_type", "llama3"}, {"vocab_size", 128256}}, false},
      {{{"model_type", "mistral"}, {"vocab_size", 131072}}, false},
      {{{"model_type", "llama"}, {"vocab_size", 32000}, {"rope_scaling", llama3Scaling}}, true},
      {{{"model_type", "llama"}, {"vocab_size", 32000}, {"rope_scaling", typeOnlyScaling}}, false},
  };
  for (const auto& [changes, offered] : cases) {
    const LlamaModel model(decodeConfiguration<LlamaConfiguration>(with(llamaMinimal(), changes).dump()));
    EXPECT_EQ(model.toolCallFormat(), offered ? std::optional(zizezuderar::ToolCallFormat::llama3) : std::nullopt)
        << changes.dump();
  }
}

TEST(DenseConfigurationTest, OpenElmDerivesItsLayerWiseWidths) {
  EXPECT_EQ(makeDivisible(640, 256), 768);
  EXPECT_EQ(makeDivisible(150, 128), 256);
  EXPECT_EQ(makeDivisible(10, 64), 64);

  const json configuration = {{"model_type", "openelm"}, {"head_dim", 64},   {"num_transformer_layers", 16},
                              {"model_dim", 1280},       {"vocab_size", 32}, {"ffn_dim_divisor", 256},
                              {"ffn_multipliers", {9.0}}};
  const auto decoded = decodeConfiguration<OpenElmConfiguration>(configuration.dump());
  const std::vector<std::int64_t> queryHeads = {12, 12, 12, 12, 12, 16, 16, 16, 16, 16, 16, 16, 20, 20, 20, 20};
  EXPECT_EQ(decoded.numQueryHeads, queryHeads);
  EXPECT_EQ(decoded.kvHeads, (std::vector<std::int64_t>{3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5}));
  std::vector<std::int64_t> widths;
  for (std::int64_t i = 0; i < 16; ++i) widths.push_back(decoded.feedForwardWidth(i));
  EXPECT_EQ(widths, (std::vector<std::int64_t>{768, 1024, 1280, 1536, 1792, 2048, 2560, 2816, 3072, 3328, 3584, 3840,
                                                4352, 4608, 4864, 5120}));
  EXPECT_FLOAT_EQ(decoded.ffnMultipliers[1], 0.73f);
  EXPECT_EQ(json::parse(platform::json::encode(decoded)).at("ffn_multipliers").size(), 16u);
  EXPECT_EQ(failureOf("openelm", with(configuration, {{"ffn_dim_divisor", 0}})),
            "Invalid model configuration: ffn_dim_divisor must be at least 1; received 0.");
}

/// A tokenizer whose chat template renders any conversation, or refuses
/// one that holds a system message.
class TemplateTokenizer final : public zizezuderar::Tokenizer {
 public:
  explicit TemplateTokenizer(bool rejectsSystem) : rejectsSystem_(rejectsSystem) {}
  using Tokenizer::applyChatTemplate;
  using Tokenizer::decode;
  using Tokenizer::encode;
  std::vector<zizezuderar::TokenId> encode(std::string_view, bool) const override { return {1}; }
  std::string decode(std::span<const zizezuderar::TokenId>, bool) const override { return ""; }
  std::optional<zizezuderar::TokenId> convertTokenToId(std::string_view) const override { return std::nullopt; }
  std::optional<std::string> convertIdToToken(zizezuderar::TokenId) const override { return std::nullopt; }
  std::optional<std::string> bosToken() const override { return std::nullopt; }
  std::optional<std::string> eosToken() const override { return std::nullopt; }
  std::optional<std::string> unknownToken() const override { return std::nullopt; }
  std::vector<zizezuderar::TokenId> applyChatTemplate(const std::vector<zizezuderar::TemplateValue>& messages,
                                                      const std::optional<std::vector<zizezuderar::TemplateValue>>&,
                                                      const std::optional<zizezuderar::TemplateValue>&) const override {
    for (const auto& message : messages) {
      if (rejectsSystem_ && message.at("role") == "system") throw std::runtime_error("System role not supported");
    }
    return {1, 2};
  }

 private:
  bool rejectsSystem_;
};

TEST(DenseConventionsTest, LlamaLeavesSystemMessagesOutWhenTheTemplateRejectsThem) {
  const LlamaModel model(decodeConfiguration<LlamaConfiguration>(llamaMinimal().dump()));
  zizezuderar::ChatMessage system;
  system.role = "system";
  system.content = "be brief";
  zizezuderar::ChatMessage user;
  user.role = "user";
  user.content = "hi";
  const zizezuderar::UserInput chat(std::vector<zizezuderar::ChatMessage>{system, user});
  const auto rendered = [&](bool rejectsSystem) {
    return model.messageGenerator(TemplateTokenizer(rejectsSystem))->generate(chat);
  };
  EXPECT_EQ(rendered(false).size(), 2u);
  const auto withoutSystem = rendered(true);
  ASSERT_EQ(withoutSystem.size(), 1u);
  EXPECT_EQ(withoutSystem[0]["role"], "user");
  // Asked again, the model probes again rather than keeping an answer.
  EXPECT_EQ(rendered(false).size(), 2u);
}

}  // namespace
}  // namespace textlm::dense
