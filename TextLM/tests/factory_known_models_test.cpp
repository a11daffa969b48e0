// The catalogue of known text models: its entries, their settings and how
// lookups by id answer.
#include "TextLM/factory/LLMRegistry.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "ZIZEZUderar/generate/GenerationConfigFile.h"
#include "ZIZEZUderar/generate/ReasoningConfig.h"
#include "ZIZEZUderar/toolcalls/ToolCallFormat.h"

namespace textlm {
namespace {

using namespace zizezuderar;

const std::string& hubId(const ModelConfiguration& configuration) {
  return std::get<ModelConfiguration::HubRepository>(configuration.id).id;
}

TEST(LLMRegistryTest, HoldsOneEntryPerKnownId) {
  const std::vector<ModelConfiguration> models = LLMRegistry::shared().models();
  EXPECT_EQ(models.size(), 75u);
  std::map<std::string, int> prompts;
  int extraEOS = 0;
  for (const ModelConfiguration& model : models) {
    const auto& repository = std::get<ModelConfiguration::HubRepository>(model.id);
    EXPECT_EQ(repository.revision, "main") << repository.id;
    EXPECT_FALSE(model.tokenizerSource.has_value()) << repository.id;
    EXPECT_FALSE(model.stopStrings.has_value()) << repository.id;
    EXPECT_TRUE(model.eosTokenIds.empty()) << repository.id;
    EXPECT_EQ(model.messageGenerator, nullptr) << repository.id;
    EXPECT_LE(model.extraEOSTokens.size(), 1u) << repository.id;
    extraEOS += static_cast<int>(model.extraEOSTokens.size());
    ++prompts[model.defaultPrompt];
  }
  EXPECT_EQ(extraEOS, 32);
  EXPECT_EQ(prompts[""], 7);
  EXPECT_EQ(prompts["Why is the sky blue?"], 27);
  EXPECT_EQ(prompts["why is the sky blue?"], 1);
  std::map<ToolCallFormat, int> formats;
  for (const ModelConfiguration& model : models) {
    if (model.toolCallFormat) ++formats[*model.toolCallFormat];
  }
  EXPECT_EQ(formats, (std::map<ToolCallFormat, int>{{ToolCallFormat::glm4, 1}, {ToolCallFormat::lfm2, 5}}));
  EXPECT_EQ(LLMRegistry::glm4_9b_4bit().toolCallFormat, ToolCallFormat::glm4);
  EXPECT_FALSE(LLMRegistry::lfm3_1_7b_4bit().toolCallFormat.has_value());
}

TEST(LLMRegistryTest, LooksUpEntriesByTheirExactId) {
  struct Case {
    ModelConfiguration entry;
    std::string defaultPrompt;
    std::set<std::string> extraEOSTokens;
  };
  const std::vector<Case> cases = {
      {LLMRegistry::qwen205b4bit(), "why is the sky blue?", {"<|im_end|>"}},
      {LLMRegistry::gemma2bQuantized(), "what is the difference between lettuce and cabbage?", {}},
      {LLMRegistry::gemma_2_2b_it_4bit(), "What is the difference between lettuce and cabbage?", {}},
      {LLMRegistry::gemma4_e2b_it_4bit(), "What is the difference between a fruit and a vegetable?", {"<turn|>"}},
      {LLMRegistry::llama3_2_1B_4bit(), "What is the difference between a fruit and a vegetable?", {"<|eot_id|>"}},
      {LLMRegistry::phi3_5_4bit(), "What is the gravity on Mars and the moon?", {"<|end|>"}},
      {LLMRegistry::codeLlama13b4bit(), "func sortArray(_ array: [Int]) -> String { <FILL_ME> }", {}},
      {LLMRegistry::jina_reranker_v3_mlx(), "", {}},
  };
  for (const Case& c : cases) {
    const ModelConfiguration found = LLMRegistry::shared().configuration(hubId(c.entry));
    EXPECT_EQ(found, c.entry) << hubId(c.entry);
    EXPECT_EQ(found.defaultPrompt, c.defaultPrompt) << hubId(c.entry);
    EXPECT_EQ(found.extraEOSTokens, c.extraEOSTokens) << hubId(c.entry);
  }
  EXPECT_EQ(hubId(LLMRegistry::gemma2bQuantized()), "mlx-community/quantized-gemma-2b-it");
  EXPECT_TRUE(LLMRegistry::shared().contains("mlx-community/Qwen3-4B-4bit"));
  // Another spelling is not known and answers a bare configuration.
  EXPECT_FALSE(LLMRegistry::shared().contains("mlx-community/qwen3-4b-4bit"));
  const ModelConfiguration bare = LLMRegistry::shared().configuration("mlx-community/qwen3-4b-4bit");
  EXPECT_EQ(bare, ModelConfiguration::hub("mlx-community/qwen3-4b-4bit", "main"));
}

TEST(LLMRegistryTest, KeepsTheQuantisedEntryOfASharedIdUntilAnotherIsRegistered) {
  const ModelConfiguration shared = LLMRegistry::shared().configuration("LiquidAI/LFM2.5-2.6B-MLX");
  EXPECT_EQ(shared.modelSubdirectory, std::optional<std::string>("4bit"));
  EXPECT_EQ(shared.defaultPrompt, "Explain why the sky is blue.");
  ASSERT_NE(shared.reasoningConfig, nullptr);
  EXPECT_EQ(*shared.reasoningConfig, ReasoningConfig::alwaysOnThinking());
  EXPECT_EQ(shared.generationConfig, nullptr);

  const ModelConfiguration sampling = LLMRegistry::lfm25_8b_a1b_4bit();
  ASSERT_NE(sampling.generationConfig, nullptr);
  EXPECT_EQ(sampling.generationConfig->temperature, 0.2f);
  EXPECT_EQ(sampling.generationConfig->repetitionPenalty, 1.05f);
  EXPECT_EQ(sampling.generationConfig->topK, 80);
  EXPECT_FALSE(sampling.generationConfig->topP.has_value());
  EXPECT_FALSE(sampling.generationConfig->eosTokenIds.has_value());

  const ModelConfiguration bf16 = LLMRegistry::lfm25_2_6b_bf16();
  EXPECT_EQ(hubId(bf16), "LiquidAI/LFM2.5-2.6B-MLX");
  EXPECT_EQ(bf16.modelSubdirectory, std::optional<std::string>("bf16"));
  LLMRegistry registry(LLMRegistry::shared().models());
  registry.registerConfigurations({bf16});
  EXPECT_EQ(registry.configuration("LiquidAI/LFM2.5-2.6B-MLX").modelSubdirectory, std::optional<std::string>("bf16"));
  EXPECT_EQ(registry.models().size(), 75u);
}

}  // namespace
}  // namespace textlm
