// The catalogue of known models, the model-type registry, and the factory
// registry behind the loading functions that name no factory.
#include "ZIZEZUderar/factory/ModelFactoryRegistry.h"
#include "ZIZEZUderar/loading/ModelRegistries.h"
#include "ZIZEZUderar/testing/ByteTokenizer.h"

#include <gtest/gtest.h>

#include <atomic>

namespace zizezuderar {
namespace {

TEST(AbstractModelRegistryTest, FindsByNameAndAnswersUnknownIdsWithBareHubConfigurations) {
  ModelConfiguration first = ModelConfiguration::hub("org/a");
  first.defaultPrompt = "first";
  ModelConfiguration second = ModelConfiguration::hub("org/a");
  second.defaultPrompt = "second";
  AbstractModelRegistry registry({first, ModelConfiguration::directory("/models/org/local")});
  registry.registerConfigurations({second});
  EXPECT_EQ(registry.configuration("org/a").defaultPrompt, "second");
  EXPECT_TRUE(registry.contains("org/local"));
  EXPECT_FALSE(registry.contains("/models/org/local"));
  EXPECT_EQ(registry.models().size(), 2u);

  const ModelConfiguration unknown = registry.configuration("org/unknown");
  EXPECT_EQ(unknown, ModelConfiguration::hub("org/unknown", "main"));
  EXPECT_FALSE(unknown.stopStrings.has_value());
  EXPECT_FALSE(registry.contains("org/unknown"));
}

TEST(ModelTypeRegistryTest, AsksEntriesInOrderAndRefusesUnknownTypes) {
  ModelTypeRegistry<std::string> registry({{"llama", [](std::string_view) { return std::string("llama"); }}});
  registry.registerModelType("qwen", [](std::string_view bytes) { return bytes == "moe"; },
                             [](std::string_view) { return std::string("qwen-moe"); });
  registry.registerModelType("qwen", [](std::string_view) { return true; },
                             [](std::string_view) { return std::string("qwen-dense"); });
  registry.registerModelType("qwen", [](std::string_view) { return true; },
                             [](std::string_view) { return std::string("never"); });
  EXPECT_EQ(registry.createModel("moe", "qwen"), "qwen-moe");
  EXPECT_EQ(registry.createModel("dense", "qwen"), "qwen-dense");
  EXPECT_EQ(registry.createModel("{}", "llama"), "llama");
  EXPECT_TRUE(registry.contains("qwen", "anything"));

  registry.registerModelType("gemma", [](std::string_view) { return false; },
                             [](std::string_view) { return std::string("gemma"); });
  EXPECT_FALSE(registry.contains("gemma", "{}"));
  EXPECT_TRUE(registry.contains("gemma"));
  for (const char* type : {"gemma", "mamba"}) {
    try {
      registry.createModel("{}", type);
      ADD_FAILURE() << type;
    } catch (const ModelFactoryError& error) {
      EXPECT_EQ(error.kind(), ModelFactoryError::Kind::unsupportedModelType);
      EXPECT_EQ(error.what(), std::string("Unsupported model type: ") + type);
    }
  }
  EXPECT_FALSE(registry.contains("mamba"));

  // Re-registering without a predicate replaces every entry of the type.
  registry.registerModelType("qwen", [](std::string_view) { return std::string("replaced"); });
  EXPECT_EQ(registry.createModel("moe", "qwen"), "replaced");
}

TEST(ProcessorTypeRegistryTest, BuildsRegisteredProcessorsOnly) {
  ProcessorTypeRegistry registry;
  std::string seen;
  registry.registerProcessorType("Letters", [&seen](std::string_view configuration, std::shared_ptr<const Tokenizer>) {
    seen = configuration;
    return std::make_shared<StandInUserInputProcessor>();
  });
  EXPECT_NE(registry.createModel("{}", "Letters", nullptr), nullptr);
  EXPECT_EQ(seen, "{}");
  try {
    registry.createModel("{}", "letters", nullptr);
    FAIL();
  } catch (const ModelFactoryError& error) {
    EXPECT_EQ(error.kind(), ModelFactoryError::Kind::unsupportedProcessorType);
    EXPECT_STREQ(error.what(), "Unsupported processor type: letters");
  }
}

// A factory that fails or loads a fixed context, and counts its attempts.
class CountingFactory final : public GenericModelFactory {
 public:
  explicit CountingFactory(std::string failure) : failure_(std::move(failure)) {}
  const AbstractModelRegistry& modelRegistry() const override { return registry_; }
  ModelContext loadResolved(const ResolvedModelConfiguration& configuration, const TokenizerLoader&) override {
    ++attempts;
    if (!failure_.empty()) throw std::runtime_error(failure_);
    return ModelContext{ModelConfiguration::directory(configuration.modelDirectory), nullptr, nullptr};
  }
  int attempts = 0;

 private:
  std::string failure_;
  AbstractModelRegistry registry_;
};

class NoTokenizer final : public TokenizerLoader {
 public:
  std::shared_ptr<Tokenizer> load(const std::filesystem::path&) const override { return nullptr; }
};

TEST(ModelFactoryRegistryTest, TriesTheFactoriesInOrderAndReportsTheLastFailure) {
  auto& registry = ModelFactoryRegistry::shared();
  const auto none = [] { return std::shared_ptr<GenericModelFactory>(); };
  registry.registerTrampoline("VisionLM.TrampolineModelFactory", none);
  registry.registerTrampoline("TextLM.TrampolineModelFactory", none);
  EXPECT_TRUE(registry.modelFactories().empty());
  try {
    loadModel("/models/org/x", NoTokenizer());
    FAIL();
  } catch (const ModelFactoryError& error) {
    EXPECT_STREQ(error.what(), "No model factory available via ModelFactoryRegistry");
  }

  auto vision = std::make_shared<CountingFactory>("vision refused");
  auto text = std::make_shared<CountingFactory>("");
  registry.registerTrampoline("TextLM.TrampolineModelFactory", [text] { return text; });
  registry.registerTrampoline("VisionLM.TrampolineModelFactory", [vision] { return vision; });
  ASSERT_EQ(registry.modelFactories().size(), 2u);
  EXPECT_EQ(registry.modelFactories().front(), vision);
  const auto container = loadModelContainer("/models/org/x", NoTokenizer());
  EXPECT_EQ(container->configuration().name(), "org/x");
  EXPECT_EQ(vision->attempts, 1);
  EXPECT_EQ(text->attempts, 1);

  // When every factory fails, the last one's failure is reported.
  auto textFails = std::make_shared<CountingFactory>("text refused");
  registry.registerTrampoline("TextLM.TrampolineModelFactory", [textFails] { return textFails; });
  try {
    loadModel("/models/org/x", NoTokenizer());
    FAIL();
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "text refused");
  }

  // Added lookups come after the built-in ones, and are asked every time.
  static std::atomic<int> asked{0};
  registry.addTrampoline([] {
    ++asked;
    return std::shared_ptr<GenericModelFactory>();
  });
  EXPECT_EQ(registry.modelFactories().size(), 2u);
  EXPECT_EQ(registry.modelFactories().size(), 2u);
  EXPECT_EQ(asked.load(), 2);
  registry.registerTrampoline("VisionLM.TrampolineModelFactory", none);
  registry.registerTrampoline("TextLM.TrampolineModelFactory", none);
}

}  // namespace
}  // namespace zizezuderar
