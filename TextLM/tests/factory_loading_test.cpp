// Loading text models through the text-model factory: a tiny checkpoint
// from a local folder and by id through the hub downloader against a
// loopback hub, generation from the loaded container, the chat conventions
// settled from config.json, generation_config.json and the configuration,
// and the factory's failures.
#include "TextLM/factory/LLMModelFactory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "Kyr/testing/TemporaryDirectory.h"
#include "TextLM/factory/LLMTypeRegistry.h"
#include "TextLM/factory/LLMUserInputProcessor.h"
#include "TextLM/testing/DenseCheckpoint.h"
#include "TextLM/testing/TextModelFolders.h"
#include "ZIZEZUderar/config/ModelFactoryError.h"
#include "ZIZEZUderar/factory/ModelFactoryRegistry.h"
#include "ZIZEZUderar/generate/GenerationConfigFile.h"
#include "ZIZEZUderar/generate/ReasoningConfig.h"
#include "ZIZEZUderar/generate/SynchronousGeneration.h"
#include "ZIZEZUderar/testing/TinyCheckpoint.h"
#include "ZIZEZUderar/toolcalls/ToolCallFormat.h"
#include "array/Ops.h"
#include "embedder/HubDownloader.h"
#include "http/testing/StandInServer.h"

namespace textlm {
namespace {

using namespace zizezuderar;
namespace fs = std::filesystem;
using kyr::testing::TemporaryDirectory;
using testing::LetterTokenizerLoader;

// A factory over a type registry that knows the tiny test model.
struct TinyFactory {
  LanguageModelTypeRegistry types{{{"tiny", testing::tinyModelCreator()}}};
  AbstractModelRegistry models;
  ChatConventionsRegistry conventions;
  LLMModelFactory factory{types, models, conventions};
};

fs::path writeModelFolder(const fs::path& root, zizezuderar::testing::TinyCheckpointLayout layout = {}) {
  const fs::path directory = root / "org" / "tiny";
  zizezuderar::testing::writeTinyCheckpoint(directory, layout);
  testing::writeTokenizerFolder(directory);
  return directory;
}

std::vector<TokenId> greedy(const ModelContext& context, const std::vector<std::int64_t>& prompt, int count) {
  GenerateParameters parameters;
  parameters.maxTokens = count;
  parameters.temperature = 0;
  const LMInput input(nd::fromVector(prompt, {static_cast<std::int64_t>(prompt.size())}));
  return generate(input, parameters, context, [](const std::vector<TokenId>&) { return GenerateDisposition::more; })
      .tokenIds;
}

std::vector<TokenId> expectedContinuation(const std::vector<std::int64_t>& prompt, int count) {
  const auto tokens = zizezuderar::testing::TinyModel(2, 7).generate(prompt, count);
  return {tokens.begin(), tokens.end()};
}

TEST(LLMModelFactoryTest, LoadsAFolderIntoAContainerThatGenerates) {
  TemporaryDirectory root;
  const fs::path directory = writeModelFolder(root.path(), {.shardCount = 2});
  TinyFactory tiny;
  const auto container = tiny.factory.loadContainer(directory, LetterTokenizerLoader());
  const ModelConfiguration configuration = container->configuration();
  EXPECT_EQ(configuration.name(), "org/tiny");
  EXPECT_FALSE(configuration.tokenizerSource.has_value());
  EXPECT_FALSE(container->perform([](const ModelContext& context) { return context.model->training(); }));
  EXPECT_TRUE(container->perform([](const ModelContext& context) {
    return dynamic_cast<const LLMUserInputProcessor*>(context.processor.get()) != nullptr;
  }));
  EXPECT_EQ(container->perform([](const ModelContext& context) { return greedy(context, {1, 2, 3}, 5); }),
            expectedContinuation({1, 2, 3}, 5));

  // A prompt goes through the input processor (no chat template: the
  // letters are encoded as plain text) and generates through the container.
  const LMInput input = container->prepare(UserInput(std::string("bcd")));
  EXPECT_EQ(input.text.tokens.shape(), nd::Shape({3}));
  GenerateParameters parameters;
  parameters.maxTokens = 4;
  parameters.temperature = 0;
  auto run = container->generate(input, parameters);
  std::string text;
  while (auto event = run.stream->next()) {
    if (auto chunk = event->chunk()) text += *chunk;
  }
  EXPECT_EQ(text, container->decode(expectedContinuation({1, 2, 3}, 4)));
}

TEST(LLMModelFactoryTest, LoadsLayersStoredQuantisedAsTheConfigurationSays) {
  using Quantization = BaseConfiguration::Quantization;
  using Option = BaseConfiguration::QuantizationOption;
  const BaseConfiguration::PerLayerQuantization plan(Quantization(32, 4),
                                                    {{"layers.1", Option::quantize(Quantization(32, 8))},
                                                     {"lm_head", Option::skip()}});
  TemporaryDirectory root;
  const fs::path directory = writeModelFolder(root.path(), {.quantization = plan});
  TinyFactory tiny;
  const ModelContext context = tiny.factory.load(directory, LetterTokenizerLoader());
  const auto& model = dynamic_cast<const zizezuderar::testing::TinyModel&>(*context.model);
  EXPECT_EQ(model.layers.get(0)->typeName(), "QuantizedLinear");
  EXPECT_EQ(dynamic_cast<const nd::nn::QuantizedLinear&>(model.layers[1]).bits(), 8);
  EXPECT_EQ(model.lmHead->typeName(), "Linear");
  const auto expected = model.generate({1, 2, 3}, 5);
  EXPECT_EQ(greedy(context, {1, 2, 3}, 5), std::vector<TokenId>(expected.begin(), expected.end()));
}

TEST(LLMModelFactoryTest, LoadsByIdThroughTheHubDownloader) {
  TemporaryDirectory source;
  zizezuderar::testing::writeTinyCheckpoint(source.path());
  testing::writeTokenizerFolder(source.path());
  constexpr const char* commit = "0123456789abcdef0123456789abcdef01234567";
  http::testing::StandInServer hub;
  testing::publishOnHub(hub, source.path(), "org/tiny", commit);
  TemporaryDirectory home;
  const embedder::HubDownloader downloader(
      embedder::HubClient({.downloadBase = home / "snapshots", .endpoint = hub.baseUrl()}), std::vector<fs::path>{});
  TinyFactory tiny;
  ModelConfiguration configuration = ModelConfiguration::hub("org/tiny", commit);
  configuration.defaultPrompt = "abc";
  const ModelContext context = tiny.factory.load(downloader, LetterTokenizerLoader(), configuration, false);
  EXPECT_EQ(context.configuration.defaultPrompt, "abc");
  EXPECT_EQ(greedy(context, {4, 5}, 3), expectedContinuation({4, 5}, 3));
}

TEST(LLMModelFactoryTest, SettlesEndOfSequenceIdsStopStringsAndGenerationDefaults) {
  struct Case {
    const char* what;
    std::optional<std::string> generationFile;
    bool incomingGenerationConfig;
    std::set<std::int64_t> eosTokenIds;
    std::set<std::string> stopStrings;
    /// Of the context's generation configuration; absent without one.
    std::optional<std::optional<float>> temperature;
  };
  const std::vector<Case> cases = {
      {"no generation file", std::nullopt, false, {7}, {"<stop>"}, std::nullopt},
      {"file ids replace config ids", R"({"eos_token_id": [3, 4], "stop_strings": ["END"], "temperature": 0.5})",
       false, {3, 4}, {"<stop>", "END"}, 0.5f},
      {"an empty id list replaces too", R"({"eos_token_id": []})", false, {}, {"<stop>"},
       std::optional<float>()},
      {"incoming generation config kept", R"({"stop": "END", "temperature": 0.5})", true, {7}, {"<stop>", "END"},
       0.9f},
      {"broken file ignored", R"({"eos_token_id": "three")", false, {7}, {"<stop>"}, std::nullopt},
  };
  for (const Case& c : cases) {
    TemporaryDirectory root;
    const fs::path directory = writeModelFolder(root.path());
    {
      std::ifstream in(directory / "config.json");
      nlohmann::json config = nlohmann::json::parse(in);
      config["eos_token_id"] = 7;
      std::ofstream(directory / "config.json") << config.dump();
    }
    if (c.generationFile) std::ofstream(directory / "generation_config.json") << *c.generationFile;
    ResolvedModelConfiguration resolved = ResolvedModelConfiguration::fromDirectory(directory);
    resolved.eosTokenIds = {99};
    resolved.stopStrings = {"<stop>"};
    resolved.excludedComponents = {ModelComponent::vision()};
    resolved.weightFileSelection = WeightFileSelection::automatic;
    if (c.incomingGenerationConfig) {
      auto incoming = std::make_shared<GenerationConfigFile>();
      incoming->temperature = 0.9f;
      resolved.generationConfig = incoming;
    }
    TinyFactory tiny;
    const ModelContext context = tiny.factory.loadResolved(resolved, LetterTokenizerLoader());
    EXPECT_EQ(context.configuration.eosTokenIds, c.eosTokenIds) << c.what;
    EXPECT_EQ(context.configuration.stopStrings, std::optional(c.stopStrings)) << c.what;
    EXPECT_TRUE(context.configuration.excludedComponents.empty()) << c.what;
    EXPECT_EQ(context.configuration.weightFileSelection, WeightFileSelection::automatic) << c.what;
    if (c.temperature) {
      ASSERT_NE(context.configuration.generationConfig, nullptr) << c.what;
      EXPECT_EQ(context.configuration.generationConfig->temperature, *c.temperature) << c.what;
    } else {
      EXPECT_EQ(context.configuration.generationConfig, nullptr) << c.what;
    }
  }
}

TEST(LLMModelFactoryTest, NamesASeparateTokenizerFolderAsTheTokenizerSource) {
  TemporaryDirectory root;
  const fs::path directory = root / "org" / "tiny";
  zizezuderar::testing::writeTinyCheckpoint(directory);
  const fs::path tokenizerFolder = root / "org" / "tokenizer";
  testing::writeTokenizerFolder(tokenizerFolder);
  ResolvedModelConfiguration resolved = ResolvedModelConfiguration::fromDirectory(directory);
  resolved.tokenizerDirectory = tokenizerFolder;
  TinyFactory tiny;
  const ModelContext context = tiny.factory.loadResolved(resolved, LetterTokenizerLoader());
  ASSERT_TRUE(context.configuration.tokenizerSource.has_value());
  EXPECT_EQ(*context.configuration.tokenizerSource,
            TokenizerSource{TokenizerSource::Directory{tokenizerFolder}});
}

// Conventions known for one model id and type.
class KnownConventions final : public ChatConventionsResolver {
 public:
  std::optional<ToolCallFormat> toolCallFormat(std::string_view id, std::string_view type) const override {
    if (id == "org/tiny" && type == "tiny") return ToolCallFormat::glm4;
    return std::nullopt;
  }
  std::shared_ptr<const ReasoningConfig> reasoningConfig(std::string_view id, std::string_view) const override {
    return id == "org/tiny" ? reasoning : nullptr;
  }
  std::shared_ptr<const ReasoningConfig> reasoning =
      std::make_shared<ReasoningConfig>(ReasoningConfig::alwaysOnThinking());
};

TEST(LLMModelFactoryTest, SettlesTheToolCallFormatAndReasoning) {
  const auto known = std::make_shared<KnownConventions>();
  struct Case {
    const char* what;
    std::optional<ToolCallFormat> incoming;
    bool registry;
    std::optional<std::string> tokenizerConfig;
    std::optional<ToolCallFormat> expected;
  };
  const std::vector<Case> cases = {
      {"incoming kept", ToolCallFormat::json, true, R"({"tool_parser_type": "qwen3_coder"})", ToolCallFormat::json},
      {"registry before the tokenizer", std::nullopt, true, R"({"tool_parser_type": "qwen3_coder"})",
       ToolCallFormat::glm4},
      {"resolved from the tokenizer", std::nullopt, false, R"({"tool_parser_type": "qwen3_coder"})",
       ToolCallFormat::xmlFunction},
      {"no hint", std::nullopt, false, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    TemporaryDirectory root;
    const fs::path directory = writeModelFolder(root.path());
    if (c.tokenizerConfig) std::ofstream(directory / "tokenizer_config.json") << *c.tokenizerConfig;
    ResolvedModelConfiguration resolved = ResolvedModelConfiguration::fromDirectory(directory);
    resolved.toolCallFormat = c.incoming;
    TinyFactory tiny;
    if (c.registry) tiny.conventions.registerResolver(known);
    const ModelConfiguration settled = tiny.factory.loadResolved(resolved, LetterTokenizerLoader()).configuration;
    EXPECT_EQ(settled.toolCallFormat, c.expected) << c.what;
    EXPECT_EQ(settled.reasoningConfig, c.registry ? known->reasoning : nullptr) << c.what;
  }
  // A configuration's own reasoning wins over the registry's.
  TemporaryDirectory root;
  ResolvedModelConfiguration resolved = ResolvedModelConfiguration::fromDirectory(writeModelFolder(root.path()));
  resolved.reasoningConfig = std::make_shared<ReasoningConfig>(ReasoningConfig::thinkTagsWithEnableThinking());
  TinyFactory tiny;
  tiny.conventions.registerResolver(known);
  EXPECT_EQ(tiny.factory.loadResolved(resolved, LetterTokenizerLoader()).configuration.reasoningConfig,
            resolved.reasoningConfig);
}

TEST(LLMModelFactoryTest, RefusesBrokenConfigurationFiles) {
  struct Case {
    const char* what;
    std::optional<std::string> config;
    ModelFactoryError::Kind kind;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"missing", std::nullopt, ModelFactoryError::Kind::configurationFileError,
       "Error reading 'config.json' for model 'org/tiny': "},
      {"not JSON", "{model_type: ", ModelFactoryError::Kind::configurationDecodingError,
       "Failed to parse config.json for model 'org/tiny': "},
      {"no model type", R"({"num_hidden_layers": 2})", ModelFactoryError::Kind::configurationDecodingError,
       "Failed to parse config.json for model 'org/tiny': "},
      {"architecture refuses", R"({"model_type": "tiny"})", ModelFactoryError::Kind::configurationDecodingError,
       "Failed to parse config.json for model 'org/tiny': "},
      {"unknown type", R"({"model_type": "giant", "num_hidden_layers": 2})",
       ModelFactoryError::Kind::unsupportedModelType, "Unsupported model type: giant"},
  };
  for (const Case& c : cases) {
    TemporaryDirectory root;
    const fs::path directory = writeModelFolder(root.path());
    if (c.config) {
      std::ofstream(directory / "config.json") << *c.config;
    } else {
      fs::remove(directory / "config.json");
    }
    TinyFactory tiny;
    try {
      tiny.factory.load(directory, LetterTokenizerLoader());
      ADD_FAILURE() << c.what;
    } catch (const ModelFactoryError& error) {
      EXPECT_EQ(error.kind(), c.kind) << c.what;
      EXPECT_EQ(std::string(error.what()).substr(0, c.message.size()), c.message) << error.what();
    }
  }
}

// A tokenizer loader that takes its time and counts the loads still running.
class SlowTokenizerLoader final : public TokenizerLoader {
 public:
  std::shared_ptr<Tokenizer> load(const fs::path& folder) const override {
    ++running;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto tokenizer = LetterTokenizerLoader().load(folder);
    --running;
    return tokenizer;
  }
  mutable std::atomic<int> running{0};
};

TEST(LLMModelFactoryTest, ReportsTheWeightErrorAfterTheTokenizerFinished) {
  TemporaryDirectory root;
  const fs::path directory = writeModelFolder(root.path());
  fs::remove(directory / "model.safetensors");
  TinyFactory tiny;
  SlowTokenizerLoader loader;
  EXPECT_ANY_THROW(tiny.factory.load(directory, loader));
  EXPECT_EQ(loader.running.load(), 0);

  // Without its tokenizer the load fails with the loader's error.
  const fs::path other = writeModelFolder(root / "second");
  fs::remove(other / "tokenizer.json");
  EXPECT_THROW(tiny.factory.load(other, LetterTokenizerLoader()), std::runtime_error);
}

TEST(LLMModelFactoryTest, LoadsATinyLlamaByIdThroughTheFreeLoadingFunctions) {
  TemporaryDirectory source;
  testing::writeDenseCheckpoint(source.path(),
                                {{"model_type", "llama"}, {"hidden_size", 32}, {"num_hidden_layers", 2},
                                 {"intermediate_size", 64}, {"num_attention_heads", 4}, {"num_key_value_heads", 2},
                                 {"rms_norm_eps", 1e-5}, {"vocab_size", 32}, {"eos_token_id", 31}},
                                13);
  testing::writeTokenizerFolder(source.path());
  constexpr const char* commit = "89abcdef0123456789abcdef0123456789abcdef";
  http::testing::StandInServer hub;
  testing::publishOnHub(hub, source.path(), "org/llama", commit);
  TemporaryDirectory home;
  const embedder::HubDownloader downloader(
      embedder::HubClient({.downloadBase = home / "snapshots", .endpoint = hub.baseUrl()}), std::vector<fs::path>{});
  const auto container = loadModelContainer(downloader, LetterTokenizerLoader(), "org/llama", commit, false);
  EXPECT_EQ(container->configuration().eosTokenIds, std::set<std::int64_t>{31});
  EXPECT_EQ(container->perform([](const ModelContext& context) { return context.model->typeName(); }), "LlamaModel");

  // The same weights loaded from the folder generate the same tokens.
  const auto local = loadModelContainer(source.path(), LetterTokenizerLoader());
  GenerateParameters parameters;
  parameters.maxTokens = 6;
  parameters.temperature = 0;
  auto generated = [&](ModelContainer& model) {
    const LMInput input = model.prepare(UserInput(std::string("abcab")));
    return model.perform([&](const ModelContext& context) {
      return generate(input, parameters, context, [](const std::vector<TokenId>&) { return GenerateDisposition::more; })
          .tokenIds;
    });
  };
  const std::vector<TokenId> tokens = generated(*container);
  EXPECT_FALSE(tokens.empty());
  EXPECT_EQ(generated(*local), tokens);
}

TEST(LLMModelFactoryTest, IsFoundByTheFactoryRegistryThroughItsTrampoline) {
  const auto first = TrampolineModelFactory::modelFactory();
  EXPECT_EQ(first, TrampolineModelFactory::modelFactory());
  EXPECT_EQ(first, LLMModelFactory::shared());
  const auto factories = ModelFactoryRegistry::shared().modelFactories();
  EXPECT_NE(std::find(factories.begin(), factories.end(), first), factories.end());
  EXPECT_EQ(&LLMModelFactory::shared()->typeRegistry(), &LLMTypeRegistry::shared());
}

}  // namespace
}  // namespace textlm
