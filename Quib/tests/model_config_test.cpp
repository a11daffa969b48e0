#include "Quib/providers/ModelConfig.h"
#include "Quib/providers/ProviderRules.h"

#include <gtest/gtest.h>

namespace quib {
namespace {

TEST(ModelConfig, SortsModelIdsByProviderAndKind) {
  struct Case {
    const char* model;
    bool mistral, tinker, local, thinking;
    std::optional<std::string> effort;
  } cases[] = {
      {"mistral-large-4", true, false, false, true, "low"},
      {"Mistral-Large-4-2512", true, false, false, true, "low"},
      {"magistral-medium", false, false, false, false, "none"},
      {"mistral-medium-latest", true, false, false, false, "none"},
      {"mistral-small-2603", true, false, false, false, "none"},
      {"mistral-small-2501", true, false, false, false, std::nullopt},
      {"Codestral-latest", true, false, false, false, std::nullopt},
      {"open-mixtral", true, false, false, false, std::nullopt},
      {"tinker://run/7", false, true, false, true, std::nullopt},
      {"org/Qwen3-8B", false, true, true, true, std::nullopt},
      {"org/qwen3-8b-2507", false, true, true, false, std::nullopt},
      {"org/Inkling-1", false, true, true, true, std::nullopt},
      {"gpt-like", false, false, false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ModelConfig::accepts(c.model, LLMProvider::mistral), c.mistral) << c.model;
    EXPECT_EQ(ModelConfig::accepts(c.model, LLMProvider::tinker), c.tinker) << c.model;
    EXPECT_EQ(ModelConfig::accepts(c.model, LLMProvider::local), c.local) << c.model;
    EXPECT_EQ(ModelConfig::isThinkingModel(c.model), c.thinking) << c.model;
    EXPECT_EQ(ModelConfig::reasoningEffort(c.model), c.effort) << c.model;
  }
}

TEST(ModelConfig, ChoosesModelsFromTheSettings) {
  ModelConfig defaults({});
  EXPECT_EQ(defaults.chatModel(LLMProvider::mistral), "mistral-large-4");
  EXPECT_EQ(defaults.utilityModel(LLMProvider::tinker), "mistral-tiny");
  EXPECT_EQ(defaults.utilityModel(LLMProvider::local), defaults.chatModel(LLMProvider::local));
  ModelConfig set({{"QUIB_CHAT_MODEL", "org/not-mistral"}, {"TINKER_MODEL", "tinker://x"},
                   {"QUIB_LOCAL_MODEL", "org/local"}, {"UTILITY_MODEL", "org/utility"}});
  EXPECT_EQ(set.chatModel(LLMProvider::mistral), "mistral-large-4");
  EXPECT_EQ(set.chatModel(LLMProvider::tinker), "tinker://x");
  EXPECT_EQ(set.chatModel(LLMProvider::local), "org/local");
  EXPECT_EQ(set.utilityModel(LLMProvider::mistral), "org/utility");
  EXPECT_EQ(set.utilityModel(LLMProvider::local), "org/local");
}

TEST(ProviderRules, FloorsThinkingModelsAndReadsPromptsInEveryForm) {
  EXPECT_EQ(withThinkingFloor(1000, "org/qwen3-8b"), 4096);
  EXPECT_EQ(withThinkingFloor(5000, "org/qwen3-8b"), 5000);
  EXPECT_EQ(withThinkingFloor(1000, "mistral-small-latest"), 1000);
  EXPECT_TRUE(conversationOf(std::string()).messages.empty());
  auto chat = conversationOf(std::vector<Requests::Chat::Get::Message>{
      {"system", std::nullopt, "A"}, {"user", std::nullopt, ""}, {"user", std::nullopt, "Hi"}});
  EXPECT_EQ(chat.system, "A");
  ASSERT_EQ(chat.messages.size(), 1u);
  EXPECT_EQ(chat.messages[0].content, "Hi");
  auto skipped = conversationOf(std::vector<nlohmann::json>{nlohmann::json("text"), {{"role", 1}, {"content", "x"}}});
  EXPECT_FALSE(skipped.system);
  EXPECT_TRUE(skipped.messages.empty());
}

}  // namespace
}  // namespace quib
