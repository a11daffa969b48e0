#include "Kyr/home/KyrModels.h"
#include "Quib/providers/LLMProvider.h"
#include "Quib/providers/ModelConfig.h"

#include <gtest/gtest.h>

namespace quib {
namespace {

// The overrides and the on-device choice are process-wide: each test that
// sets them leaves them cleared.
struct ClearedRuntimeChoices {
  ~ClearedRuntimeChoices() {
    ModelConfig::setOverrides("", "");
    ModelConfig::chooseLocalModel(std::nullopt, nullptr);
  }
};

TEST(ModelChoice, ServerDefaultAndLocalUtilityReadTheirSettingsRaw) {
  struct Case {
    const char* value;
    LLMProvider provider;
  } cases[] = {{"Local", LLMProvider::local}, {"TINKER", LLMProvider::tinker}, {" local", LLMProvider::mistral},
               {"openai", LLMProvider::mistral}, {"", LLMProvider::mistral}};
  for (const auto& c : cases) EXPECT_EQ(serverDefault({{"QUIB_GLOBAL_LLM", c.value}}), c.provider) << c.value;
  EXPECT_EQ(serverDefault({}), LLMProvider::mistral);
  EXPECT_TRUE(localUtilityEnabled({{"QUIB_LOCAL_UTILITY", "YES"}}));
  EXPECT_FALSE(localUtilityEnabled({{"QUIB_LOCAL_UTILITY", "on"}}));
}

TEST(ModelChoice, DefaultsComeFromTheCatalogueAndTheBuiltInIds) {
  ModelConfig none({});
  EXPECT_EQ(none.chatModel(LLMProvider::local), kyr::KyrModels::generalStandard().id);
  EXPECT_EQ(none.chatModel(LLMProvider::tinker), "thinkingmachines/Inkling-Small");
  EXPECT_EQ(ModelConfig::defaultLocalVisionModel(), kyr::KyrModels::vision().id);
  EXPECT_EQ(none.codingModel(LLMProvider::mistral), "codestral-latest");
  EXPECT_EQ(none.codingModel(LLMProvider::tinker), "thinkingmachines/Inkling-Small");
  EXPECT_EQ(none.codingModel(LLMProvider::local), kyr::KyrModels::generalStandard().id);
  EXPECT_EQ(none.openingModel(), "mistral-small-latest");
  EXPECT_EQ(none.visionModel(), "mistral-medium-latest");

  ModelConfig set({{"QUIB_CODING_MODEL", "codestral-2"}, {"QUIB_LOCAL_CODING_MODEL", "org/coder"},
                   {"QUIB_REALTIME_OPENING_MODEL", ""}, {"VISION_MODEL", ""}});
  EXPECT_EQ(set.codingModel(LLMProvider::mistral), "codestral-2");
  EXPECT_EQ(set.codingModel(LLMProvider::local), "org/coder");
  EXPECT_EQ(set.openingModel(), "") << "set but empty is taken as written";
  EXPECT_EQ(set.visionModel(), "");
}

TEST(ModelChoice, VisionIdleSecondsParseWholeNumbersWithAFloor) {
  struct Case {
    const char* value;
    double seconds;
  } cases[] = {{"5", 10}, {"45.5", 45.5}, {"nan", 10}, {"soon", 300}, {" 60", 300}, {"60s", 300}, {"", 300}};
  for (const auto& c : cases) {
    EXPECT_EQ(ModelConfig(Environment{{"QUIB_LOCAL_VISION_IDLE_SECONDS", c.value}}).localVisionIdleSeconds(), c.seconds) << c.value;
  }
  EXPECT_EQ(ModelConfig({}).localVisionIdleSeconds(), 300);
}

TEST(ModelChoice, OverridesApplyWhereTheProviderAcceptsThem) {
  ClearedRuntimeChoices cleared;
  ModelConfig config(Environment{{"TINKER_MODEL", "tinker://run"}});
  ModelConfig::setOverrides("mistral-medium-latest", std::nullopt);
  EXPECT_EQ(config.chatModel(LLMProvider::mistral), "mistral-medium-latest");
  EXPECT_EQ(config.chatModel(LLMProvider::tinker), "tinker://run");
  ModelConfig::setOverrides(std::nullopt, "mistral-small-latest");
  EXPECT_EQ(ModelConfig::overrides().chat, "mistral-medium-latest") << "an absent value keeps the override";
  EXPECT_EQ(config.utilityModel(LLMProvider::local), "mistral-small-latest") << "utility applies to every provider";
}

TEST(ModelChoice, OnlyLocallyStoredOnDeviceModelsBecomeTheLocalChoice) {
  ClearedRuntimeChoices cleared;
  ModelConfig config(Environment{{"QUIB_LOCAL_MODEL", "org/configured"}});
  auto stored = [](std::string_view model) { return model == "org/stored"; };

  EXPECT_FALSE(ModelConfig::chooseLocalModel("org/not-downloaded", stored));
  EXPECT_FALSE(ModelConfig::chooseLocalModel("mistral-small-latest", stored));
  EXPECT_FALSE(ModelConfig::chooseLocalModel("tinker://org/stored", stored));
  EXPECT_EQ(config.chatModel(LLMProvider::local), "org/configured");

  EXPECT_TRUE(ModelConfig::chooseLocalModel("org/stored", stored));
  EXPECT_FALSE(ModelConfig::chooseLocalModel("org/stored", stored)) << "no change, nothing to report";
  EXPECT_EQ(config.chatModel(LLMProvider::local), "org/stored");
  EXPECT_TRUE(ModelConfig::chooseLocalModel("", stored));
  EXPECT_EQ(config.chatModel(LLMProvider::local), "org/configured");
}

}  // namespace
}  // namespace quib
