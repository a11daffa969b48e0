// The text-model type registry: which model types it recognises, how it
// refuses a type it does not hold, and the adapter metadata it answers from
// a configuration file alone.
#include "TextLM/factory/LLMTypeRegistry.h"

#include <gtest/gtest.h>

#include <set>

#include "TextLM/factory/LLMModelFactory.h"
#include "ZIZEZUderar/config/ModelFactoryError.h"
#include "array/Random.h"
#include "platform/json/Errors.h"

namespace textlm {
namespace {

using namespace zizezuderar;

void expectUnsupported(const std::string& type) {
  try {
    LLMTypeRegistry::shared().createModel(R"({"model_type": "x"})", type);
    ADD_FAILURE() << type;
  } catch (const ModelFactoryError& error) {
    EXPECT_EQ(error.kind(), ModelFactoryError::Kind::unsupportedModelType) << type;
    EXPECT_EQ(std::string(error.what()), "Unsupported model type: " + type);
  }
}

TEST(LLMTypeRegistryTest, RecognisesEveryTextModelTypeExactly) {
  const auto& types = LLMTypeRegistry::modelTypes();
  EXPECT_EQ(std::set<std::string>(types.begin(), types.end()).size(), types.size());
  for (const char* type : {"mistral", "llama", "qwen3", "acereason", "qwen3_8_moe", "nemotron_h_puzzle", "lille-130m",
                           "prism_hadamard_qwen35", "hunyuan_v1_dense", "nemotron_labs_diffusion"}) {
    EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << type;
  }
  for (const std::string& type : types) EXPECT_TRUE(LLMTypeRegistry::shared().contains(type)) << type;
  // Nothing normalises a type before the lookup.
  for (const char* type : {"Qwen3", "qwen3 ", "LLAMA", "qwen3-moe", "giant", ""}) {
    EXPECT_FALSE(LLMTypeRegistry::shared().contains(type)) << type;
    expectUnsupported(type);
  }
}

TEST(LLMTypeRegistryTest, RefusesARecognisedTypeWhoseArchitectureIsNotBuilt) {
  // The block-diffusion decoder is recognised but has no architecture here.
  expectUnsupported("nemotron_labs_diffusion");
}

// A tiny Llama configuration written with JSON5 comments and trailing commas.
constexpr const char* kLlamaJSON5 = R"({
  // a tiny Llama
  "model_type": "llama", "hidden_size": 32, "num_hidden_layers": 2, "intermediate_size": 64,
  "num_attention_heads": 4, "num_key_value_heads": 2, "rms_norm_eps": 1e-5, "vocab_size": 32,
})";

TEST(LLMTypeRegistryTest, BuildsAliasesAsTheSameArchitecture) {
  for (const char* type : {"llama", "mistral"}) {
    const auto model = LLMTypeRegistry::shared().createModel(kLlamaJSON5, type);
    ASSERT_NE(model, nullptr) << type;
    EXPECT_EQ(model->typeName(), "LlamaModel") << type;
  }
  // A creator's decoding failure reaches the caller unchanged.
  EXPECT_THROW(LLMTypeRegistry::shared().createModel(R"({"model_type": "llama"})", "llama"),
               platform::json::DecodeError);
}

TEST(LLMTypeRegistryTest, AnswersAdapterMetadataWithoutTouchingTheRandomState) {
  nd::random::seed(9);
  const float expected = nd::random::uniform({1}).item<float>();
  nd::random::seed(9);
  const auto metadata = LLMModelFactory::shared()->loraMetadata(kLlamaJSON5);
  EXPECT_EQ(nd::random::uniform({1}).item<float>(), expected);
  ASSERT_TRUE(metadata.has_value());
  EXPECT_EQ(*metadata, (LoRAModelMetadata{2,
                                          {"mlp.down_proj", "mlp.gate_proj", "mlp.up_proj", "self_attn.k_proj",
                                           "self_attn.o_proj", "self_attn.q_proj", "self_attn.v_proj"}}));
  EXPECT_EQ(LLMModelFactory::shared()->loraMetadata(kLlamaJSON5), metadata);
}

TEST(LLMTypeRegistryTest, AnswersAdapterMetadataOnlyForKnownTypes) {
  LanguageModelTypeRegistry registry;
  EXPECT_THROW(loraMetadata(registry, R"({"num_hidden_layers": 2})"), platform::json::DecodeError);
  try {
    loraMetadata(registry, R"({"model_type": "giant"})");
    ADD_FAILURE();
  } catch (const ModelFactoryError& error) {
    EXPECT_EQ(error.kind(), ModelFactoryError::Kind::unsupportedModelType);
  }
}

}  // namespace
}  // namespace textlm
