// Loading a tiny model through a factory: from a local folder and by model
// id through the hub downloader against a loopback stand-in of the hub,
// with weights progress, the configuration errors of a factory, and
// generation from the loaded container.
#include "ZIZEZUderar/config/JSON5.h"
#include "ZIZEZUderar/config/ModelFactoryError.h"
#include "ZIZEZUderar/factory/ModelFactory.h"
#include "ZIZEZUderar/generate/GenerationConfigFile.h"
#include "ZIZEZUderar/generate/SynchronousGeneration.h"
#include "ZIZEZUderar/loading/LoadWeights.h"
#include "ZIZEZUderar/testing/ByteTokenizer.h"
#include "ZIZEZUderar/testing/TinyCheckpoint.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "embedder/HubDownloader.h"
#include "http/testing/StandInServer.h"
#include "hub/HubError.h"
#include "array/Ops.h"
#include "array/Safetensors.h"
#include "platform/json/Decoder.h"
#include "platform/json/Json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace zizezuderar {
namespace {

namespace fs = std::filesystem;
using kyr::testing::TemporaryDirectory;
using Quantization = BaseConfiguration::Quantization;
using QuantizationOption = BaseConfiguration::QuantizationOption;
using PerLayerQuantization = BaseConfiguration::PerLayerQuantization;

std::vector<std::string> byteVocabulary() {
  std::vector<std::string> vocabulary;
  for (int i = 0; i < testing::TinyModel::kVocabulary; ++i) vocabulary.push_back(std::string(1, static_cast<char>('a' + i)));
  return vocabulary;
}

// A tokenizer folder is one holding "tokenizer.json"; its tokenizer is one
// token per letter.
class LetterTokenizerLoader final : public TokenizerLoader {
 public:
  std::shared_ptr<Tokenizer> load(const fs::path& folder) const override {
    if (!fs::exists(folder / "tokenizer.json")) throw std::runtime_error("no tokenizer in " + folder.string());
    return std::make_shared<testing::ByteTokenizer>(byteVocabulary());
  }
};

void writeTokenizerFolder(const fs::path& folder) {
  fs::create_directories(folder);
  std::ofstream(folder / "tokenizer.json") << R"({"model": {"type": "letters"}})";
}

// The factory of TinyModel: reads config.json (JSON5 accepted), builds the
// model, fills it and loads the tokenizer.
class TinyModelFactory final : public GenericModelFactory {
 public:
  const AbstractModelRegistry& modelRegistry() const override { return registry_; }

  ModelContext loadResolved(const ResolvedModelConfiguration& configuration,
                            const TokenizerLoader& tokenizerLoader) override {
    const fs::path file = configuration.modelDirectory / "config.json";
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
      throw ModelFactoryError::configurationFileError(
          "config.json", configuration.name, std::system_error(std::make_error_code(std::errc::no_such_file_or_directory)));
    }
    std::ostringstream text;
    text << stream.rdbuf();
    std::optional<BaseConfiguration> base;
    int layerCount = 0;
    try {
      const nlohmann::json document = platform::json::parse(json5ToJSON(text.str()));
      const platform::json::Decoder decoder(document, platform::json::ReadOptions{});
      base.emplace(BaseConfiguration::decode(decoder));
      layerCount = static_cast<int>(decoder.object().required<std::int64_t>("num_hidden_layers"));
    } catch (const std::exception& error) {
      throw ModelFactoryError::configurationDecodingError("config.json", configuration.name, error);
    }
    if (base->modelType() != "tiny") throw ModelFactoryError::unsupportedModelType(base->modelType());
    auto model = std::make_shared<testing::TinyModel>(layerCount, 99);
    loadWeights(*model, {.modelDirectory = configuration.modelDirectory,
                         .quantization = base->quantization(),
                         .perLayerQuantization = base->perLayerQuantization(),
                         .weightFileSelection = configuration.weightFileSelection});
    ModelConfiguration loaded = ModelConfiguration::directory(configuration.modelDirectory);
    loaded.extraEOSTokens = configuration.extraEOSTokens;
    loaded.stopStrings = configuration.stopStrings;
    loaded.eosTokenIds = configuration.eosTokenIds;
    return ModelContext{std::move(loaded), std::move(model), tokenizerLoader.load(configuration.tokenizerDirectory)};
  }

 private:
  AbstractModelRegistry registry_;
};

std::vector<TokenId> generateFrom(const ModelContext& context, const std::vector<std::int64_t>& prompt, int count) {
  GenerateParameters parameters;
  parameters.maxTokens = count;
  parameters.temperature = 0;
  const LMInput input(nd::fromVector(prompt, {static_cast<std::int64_t>(prompt.size())}), std::nullopt);
  return generate(input, parameters, context, [](const std::vector<TokenId>&) { return GenerateDisposition::more; })
      .tokenIds;
}

TEST(ModelFactoryLoadTest, LoadsLocalFoldersAndGenerates) {
  const PerLayerQuantization plan(Quantization(32, 4), {{"layers.1", QuantizationOption::quantize(Quantization(32, 8))},
                                                      {"lm_head", QuantizationOption::skip()}});
  const std::vector<testing::TinyCheckpointLayout> layouts = {
      {}, {.shardCount = 3}, {.shardCount = 2, .quantization = plan}};
  for (const auto& layout : layouts) {
    TemporaryDirectory folder;
    const fs::path directory = folder / "org" / "tiny";
    testing::writeTinyCheckpoint(directory, layout);
    writeTokenizerFolder(directory);
    TinyModelFactory factory;
    const auto container = factory.loadContainer(directory, LetterTokenizerLoader());
    EXPECT_EQ(container->configuration().name(), "org/tiny");
    EXPECT_EQ(container->modelDirectory(), directory);
    const std::vector<std::int64_t> prompt = {1, 2, 3};
    const std::vector<std::int64_t> expected = container->perform([&](const ModelContext& context) {
      return dynamic_cast<const testing::TinyModel&>(*context.model).generate(prompt, 5);
    });
    const std::vector<TokenId> generated =
        container->perform([&](const ModelContext& context) { return generateFrom(context, prompt, 5); });
    EXPECT_EQ(container->decode(container->encode("bcd")), "bcd");
    // The streamed generation gives the same tokens as text.
    GenerateParameters parameters;
    parameters.maxTokens = 5;
    parameters.temperature = 0;
    auto run = container->generate(LMInput(nd::fromVector(prompt, {3}), std::nullopt), parameters);
    std::string text;
    while (auto event = run.stream->next()) {
      if (auto chunk = event->chunk()) text += *chunk;
    }
    EXPECT_EQ(text, container->decode(generated));
    EXPECT_EQ(generated, std::vector<TokenId>(expected.begin(), expected.end())) << layout.shardCount;
    if (!layout.quantization) {
      // Unquantised checkpoints hold exactly the model built from the seed.
      EXPECT_EQ(expected, testing::TinyModel(2, 7).generate(prompt, 5));
    }
  }
}

TEST(ModelFactoryLoadTest, ReportsWeightsProgressOnlyForSuccessfulLoads) {
  TemporaryDirectory folder;
  testing::writeTinyCheckpoint(folder.path(), {.shardCount = 2});
  writeTokenizerFolder(folder.path());
  const std::int64_t total = safetensorsByteCount(folder.path(), WeightFileSelection::automatic);
  std::vector<hub::Progress> published;
  const auto weights = LoadProgressHandlers::weightsOnly([&](const hub::Progress& p) { published.push_back(p); });
  TinyModelFactory factory;
  factory.load(folder.path(), LetterTokenizerLoader(), weights);
  ASSERT_GE(published.size(), 2u);
  for (std::size_t i = 0; i + 1 < published.size(); ++i) EXPECT_LT(published[i].completedUnitCount, total);
  EXPECT_EQ(published.back().completedUnitCount, total);
  EXPECT_EQ(published.back().totalUnitCount, total);
  EXPECT_EQ(ModelLoadProgressScope::current(), nullptr);

  // A load that fails (no tokenizer here) publishes no completion.
  fs::remove(folder / "tokenizer.json");
  published.clear();
  EXPECT_THROW(factory.load(folder.path(), LetterTokenizerLoader(), weights), std::runtime_error);
  for (const auto& p : published) EXPECT_LT(p.completedUnitCount, total);
}

// A factory whose model reads its weight files itself, one after the
// other on the loading thread, and then gives up.
class SelfReadingFactory final : public GenericModelFactory {
 public:
  const AbstractModelRegistry& modelRegistry() const override { return registry_; }
  ModelContext loadResolved(const ResolvedModelConfiguration& configuration, const TokenizerLoader&) override {
    for (const fs::path& file : safetensorWeightURLs(configuration.modelDirectory, configuration.weightFileSelection))
      nd::loadArrays(file);
    throw std::runtime_error("gave up after reading");
  }

 private:
  AbstractModelRegistry registry_;
};

TEST(ModelFactoryLoadTest, FilesAModelReadsOnItsOwnCountTowardsTheWeightsFigure) {
  TemporaryDirectory folder;
  testing::writeTinyCheckpoint(folder.path(), {.shardCount = 2});
  const std::vector<fs::path> files = safetensorWeightURLs(folder.path(), WeightFileSelection::automatic);
  ASSERT_EQ(files.size(), 2u);
  const std::int64_t total = safetensorsByteCount(folder.path(), WeightFileSelection::automatic);
  std::vector<std::int64_t> published;
  SelfReadingFactory factory;
  EXPECT_THROW(factory.load(folder.path(), LetterTokenizerLoader(),
                            LoadProgressHandlers::weightsOnly(
                                [&](const hub::Progress& p) { published.push_back(p.completedUnitCount); })),
               std::runtime_error);
  // Both files were counted, held below the total since the load failed.
  ASSERT_FALSE(published.empty());
  EXPECT_EQ(published.back(), total - 1);
  EXPECT_GE(published.back(), static_cast<std::int64_t>(fs::file_size(files[0])));
}

TEST(ModelFactoryLoadTest, RefusesBadConfigurationFiles) {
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
       "Failed to parse config.json for model 'org/tiny': Invalid JSON"},
      {"no layer count", R"({"model_type": "tiny"})", ModelFactoryError::Kind::configurationDecodingError,
       "Failed to parse config.json for model 'org/tiny': Missing field 'num_hidden_layers'"},
      {"wrong type", R"({"model_type": "tiny", "num_hidden_layers": "two"})",
       ModelFactoryError::Kind::configurationDecodingError,
       "Failed to parse config.json for model 'org/tiny': Type mismatch at 'num_hidden_layers'"},
      {"unknown type", R"({"model_type": "giant", "num_hidden_layers": 2})",
       ModelFactoryError::Kind::unsupportedModelType, "Unsupported model type: giant"},
  };
  for (const Case& c : cases) {
    TemporaryDirectory folder;
    const fs::path directory = folder / "org" / "tiny";
    testing::writeTinyCheckpoint(directory);
    writeTokenizerFolder(directory);
    if (c.config) {
      std::ofstream(directory / "config.json") << *c.config;
    } else {
      fs::remove(directory / "config.json");
    }
    try {
      TinyModelFactory().load(directory, LetterTokenizerLoader());
      ADD_FAILURE() << c.what;
    } catch (const ModelFactoryError& error) {
      EXPECT_EQ(error.kind(), c.kind) << c.what;
      EXPECT_EQ(std::string(error.what()).substr(0, c.message.size()), c.message) << error.what();
    }
  }
}

TEST(ModelContainerTest, TakesSamplingDefaultsFromTheGenerationFile) {
  auto model = std::make_shared<testing::TinyModel>(2, 7);
  model->train(true);
  ModelContext context{ModelConfiguration::directory("/m/org/tiny"), model, nullptr};
  const GenerateParameters defaults;
  EXPECT_EQ(ModelContainer(context).defaultGenerateParameters().temperature, defaults.temperature);
  EXPECT_FALSE(model->training());

  auto file = std::make_shared<GenerationConfigFile>();
  file->temperature = 0.6f;
  file->topK = 20;
  context.configuration.generationConfig = file;
  context.configuration.modelSubdirectory = "text/model";
  ModelContainer container(context);
  EXPECT_EQ(container.defaultGenerateParameters().temperature, 0.6f);
  EXPECT_EQ(container.defaultGenerateParameters().topK, 20);
  EXPECT_EQ(container.defaultGenerateParameters().topP, defaults.topP);
  EXPECT_EQ(container.modelDirectory(), fs::path("/m/org/tiny/text/model/"));
  container.update([](ModelContext& stored) { stored.configuration.defaultPrompt = "changed"; });
  EXPECT_EQ(container.configuration().defaultPrompt, "changed");
  EXPECT_EQ(container.defaultGenerateParameters().temperature, 0.6f);

  // The processor's failure reaches the caller; the container stays usable.
  container.update([](ModelContext& stored) { stored.processor = std::make_shared<StandInUserInputProcessor>(); });
  EXPECT_THROW(container.prepare(UserInput(std::string("hi"))), UserInputError);
  EXPECT_EQ(container.configuration().defaultPrompt, "changed");
}

// A downloader that records its calls and answers fixed folders.
class RecordingDownloader final : public Downloader {
 public:
  struct Call {
    std::string id;
    std::optional<std::string> revision;
    std::vector<std::string> patterns;
    bool useLatest;
  };
  fs::path download(std::string_view id, const std::optional<std::string>& revision,
                    const std::vector<std::string>& patterns, bool useLatest,
                    const hub::ProgressHandler& progress) const override {
    calls.push_back({std::string(id), revision, patterns, useLatest});
    if (progress) progress({1, 1});
    return "/hub/" + std::string(id);
  }
  mutable std::vector<Call> calls;
};

TEST(ModelFactoryResolveTest, DownloadsOnlyWhatLiesOnTheHub) {
  RecordingDownloader downloader;
  int reports = 0;
  const auto count = [&](const hub::Progress&) { ++reports; };

  const ResolvedModelConfiguration local = resolve(ModelConfiguration::directory("/m/org/repo"), downloader, false, count);
  EXPECT_TRUE(downloader.calls.empty());
  EXPECT_EQ(local.modelDirectory, fs::path("/m/org/repo"));
  EXPECT_EQ(local.tokenizerDirectory, fs::path("/m/org/repo"));

  ModelConfiguration hubModel = ModelConfiguration::hub("org/repo", "v1");
  hubModel.modelSubdirectory = "text";
  hubModel.tokenizerSource = TokenizerSource{TokenizerSource::Repository{"org/tok", std::nullopt}};
  const ResolvedModelConfiguration fetched = resolve(hubModel, downloader, true, count);
  ASSERT_EQ(downloader.calls.size(), 2u);
  EXPECT_EQ(downloader.calls[0].id, "org/repo");
  EXPECT_EQ(downloader.calls[0].revision, "v1");
  EXPECT_EQ(downloader.calls[0].patterns, (std::vector<std::string>{"text/*.safetensors", "text/*.json", "text/*.jinja"}));
  EXPECT_EQ(downloader.calls[1].id, "org/tok");
  EXPECT_EQ(downloader.calls[1].revision, std::nullopt);
  EXPECT_EQ(downloader.calls[1].patterns, (std::vector<std::string>{"*.json", "*.jinja"}));
  EXPECT_TRUE(downloader.calls[1].useLatest);
  EXPECT_EQ(reports, 1);  // the tokenizer download reports nothing
  EXPECT_EQ(fetched.modelDirectory, fs::path("/hub/org/repo/text/"));
  EXPECT_EQ(fetched.tokenizerDirectory, fs::path("/hub/org/tok"));
  EXPECT_EQ(fetched.name, "org/repo");

  downloader.calls.clear();
  ModelConfiguration traversal = ModelConfiguration::hub("org/repo");
  traversal.modelSubdirectory = "../x";
  EXPECT_THROW(resolve(traversal, downloader, false, count), ModelConfigurationError);
  EXPECT_TRUE(downloader.calls.empty());

  // Repository ids that could leave the downloader's folder are refused.
  for (const char* id : {"../etc", "/abs/repo", "org/../x"}) {
    EXPECT_THROW(resolve(ModelConfiguration::hub(id), downloader, false, count), hub::HubError) << id;
    ModelConfiguration tokenizerElsewhere = ModelConfiguration::directory("/m/org/repo");
    tokenizerElsewhere.tokenizerSource = TokenizerSource{TokenizerSource::Repository{id, std::nullopt}};
    EXPECT_THROW(resolve(tokenizerElsewhere, downloader, false, count), hub::HubError) << id;
  }
  EXPECT_TRUE(downloader.calls.empty());
}

TEST(ModelFactoryLoadTest, LoadsByIdThroughTheHubDownloader) {
  TemporaryDirectory source;
  testing::writeTinyCheckpoint(source.path(), {.shardCount = 2});
  writeTokenizerFolder(source.path());
  constexpr const char* commit = "0123456789abcdef0123456789abcdef01234567";
  http::testing::StandInServer hub;
  nlohmann::json siblings = nlohmann::json::array();
  const std::string resolvePath = "/org/tiny/resolve/" + std::string(commit) + "/";
  for (const auto& entry : fs::directory_iterator(source.path())) {
    const std::string name = entry.path().filename().string();
    siblings.push_back({{"rfilename", name}});
    hub.answer("GET", resolvePath + name, http::testing::ScriptedAnswer::text(kyr::testing::readFile(entry.path())));
  }
  hub.answer("GET", "/api/models/org/tiny/revision/" + std::string(commit),
             http::testing::ScriptedAnswer::json(nlohmann::json{{"sha", commit}, {"siblings", siblings}}.dump()));
  TemporaryDirectory home;
  const embedder::HubDownloader downloader(embedder::HubClient({.downloadBase = home / "snapshots", .endpoint = hub.baseUrl()}),
                                           std::vector<fs::path>{});
  int downloadReports = 0;
  const LoadProgressHandlers progress{[&](const hub::Progress&) { ++downloadReports; }, {}};
  TinyModelFactory factory;
  const ModelContext context =
      factory.load(downloader, LetterTokenizerLoader(), ModelConfiguration::hub("org/tiny", commit), false, progress);
  EXPECT_GT(downloadReports, 0);
  const std::vector<std::int64_t> expected = testing::TinyModel(2, 7).generate({4, 5}, 3);
  EXPECT_EQ(generateFrom(context, {4, 5}, 3), std::vector<TokenId>(expected.begin(), expected.end()));
}

}  // namespace
}  // namespace zizezuderar
