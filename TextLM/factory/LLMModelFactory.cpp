#include "TextLM/factory/LLMModelFactory.h"

#include <atomic>
#include <cerrno>
#include <future>
#include <set>
#include <string>
#include <system_error>

#include "Kyr/home/FileContents.h"
#include "TextLM/LLMModel.h"
#include "TextLM/MessageGenerators.h"
#include "TextLM/factory/LLMRegistry.h"
#include "TextLM/factory/LLMTypeRegistry.h"
#include "TextLM/factory/LLMUserInputProcessor.h"
#include "ZIZEZUderar/TaskCancellation.h"
#include "ZIZEZUderar/config/BaseConfiguration.h"
#include "ZIZEZUderar/config/JSON5.h"
#include "ZIZEZUderar/config/ModelFactoryError.h"
#include "ZIZEZUderar/factory/ModelFactoryRegistry.h"
#include "ZIZEZUderar/generate/GenerationConfigFile.h"
#include "ZIZEZUderar/loading/LoadWeights.h"
#include "ZIZEZUderar/toolcalls/ToolCallFormatResolution.h"
#include "platform/json/Errors.h"

namespace textlm {

using namespace zizezuderar;
namespace fs = std::filesystem;

namespace {

constexpr const char* kConfigurationFile = "config.json";

std::string readConfiguration(const ResolvedModelConfiguration& configuration) {
  const fs::path path = configuration.modelDirectory / kConfigurationFile;
  errno = 0;
  auto bytes = kyr::readFileContents(path);
  if (!bytes) {
    const std::error_code code(errno != 0 ? errno : EIO, std::generic_category());
    throw ModelFactoryError::configurationFileError(kConfigurationFile, configuration.name,
                                                    std::system_error(code, path.string()));
  }
  return std::move(*bytes);
}

// The generation file of the folder, or nothing when it is missing or broken.
std::optional<GenerationConfigFile> readGenerationConfig(const fs::path& modelDirectory) {
  const auto bytes = kyr::readFileContents(modelDirectory / "generation_config.json");
  if (!bytes) return std::nullopt;
  try {
    return JSONDecoder::json5().decode<GenerationConfigFile>(*bytes);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Cancels and waits for the tokenizer thread unless it was collected.
class TokenizerTask {
 public:
  TokenizerTask(const TokenizerLoader& loader, fs::path directory)
      : future_(std::async(std::launch::async, [this, &loader, directory = std::move(directory)] {
          TaskCancellationScope scope(cancelled_);
          return loader.load(directory);
        })) {}
  TokenizerTask(const TokenizerTask&) = delete;
  TokenizerTask& operator=(const TokenizerTask&) = delete;
  ~TokenizerTask() {
    if (!future_.valid()) return;
    cancelled_ = true;
    future_.wait();
  }
  std::shared_ptr<Tokenizer> get() { return future_.get(); }

 private:
  std::atomic<bool> cancelled_{false};
  std::future<std::shared_ptr<Tokenizer>> future_;
};

[[maybe_unused]] const bool kTrampolineRegistered = [] {
  ModelFactoryRegistry::shared().registerTrampoline(TrampolineModelFactory::kQualifiedName,
                                                    &TrampolineModelFactory::modelFactory);
  return true;
}();

}  // namespace

std::shared_ptr<LLMModelFactory> LLMModelFactory::shared() {
  static const auto factory = std::make_shared<LLMModelFactory>(LLMTypeRegistry::shared(), LLMRegistry::shared(),
                                                                ChatConventionsRegistry::shared());
  return factory;
}

std::shared_ptr<GenericModelFactory> TrampolineModelFactory::modelFactory() { return LLMModelFactory::shared(); }

std::optional<LoRAModelMetadata> LLMModelFactory::loraMetadata(std::string_view configurationData) const {
  return zizezuderar::loraMetadata(typeRegistry_, configurationData);
}

ModelContext LLMModelFactory::loadResolved(const ResolvedModelConfiguration& configuration,
                                           const TokenizerLoader& tokenizerLoader) {
  const std::string bytes = readConfiguration(configuration);
  std::optional<BaseConfiguration> base;
  try {
    base.emplace(JSONDecoder::json5().decode<BaseConfiguration>(bytes));
  } catch (const platform::json::DecodeError& error) {
    throw ModelFactoryError::configurationDecodingError(kConfigurationFile, configuration.name, error);
  }
  std::shared_ptr<LanguageModel> model;
  try {
    model = typeRegistry_.createModel(bytes, base->modelType());
  } catch (const platform::json::DecodeError& error) {
    throw ModelFactoryError::configurationDecodingError(kConfigurationFile, configuration.name, error);
  }

  std::set<std::int64_t> eosTokenIds = base->effectiveEOSTokenIds();
  const std::optional<GenerationConfigFile> generationFile = readGenerationConfig(configuration.modelDirectory);
  if (generationFile && generationFile->eosTokenIds) {
    const auto& ids = generationFile->eosTokenIds->values();
    eosTokenIds = std::set<std::int64_t>(ids.begin(), ids.end());
  }
  mergeGenerationConfigSuppressedTokens(generationFile, model);

  std::set<std::string> stopStrings = configuration.stopStrings;
  std::shared_ptr<const GenerationConfigFile> generationConfig = configuration.generationConfig;
  if (generationFile) {
    stopStrings.insert(generationFile->stopStrings.begin(), generationFile->stopStrings.end());
    if (!generationConfig) generationConfig = std::make_shared<GenerationConfigFile>(*generationFile);
  }
  std::optional<ToolCallFormat> toolCallFormat = configuration.toolCallFormat;
  if (!toolCallFormat) toolCallFormat = conventionsRegistry_.toolCallFormat(configuration.name, base->modelType());
  if (!toolCallFormat) {
    toolCallFormat = resolvedToolCallFormat(configuration.tokenizerDirectory, model->toolCallFormat());
  }
  std::shared_ptr<const ReasoningConfig> reasoningConfig = configuration.reasoningConfig;
  if (!reasoningConfig) reasoningConfig = conventionsRegistry_.reasoningConfig(configuration.name, base->modelType());
  if (!reasoningConfig) reasoningConfig = model->reasoningConfig();

  std::shared_ptr<Tokenizer> tokenizer;
  {
    TokenizerTask tokenizerTask(tokenizerLoader, configuration.tokenizerDirectory);
    loadWeights(*model, {.modelDirectory = configuration.modelDirectory,
                         .quantization = std::nullopt,
                         .perLayerQuantization = base->perLayerQuantization(),
                         .weightFileSelection = configuration.weightFileSelection,
                         .excludedComponents = configuration.excludedComponents,
                         .componentLoading = ComponentLoading::onFirstUse});
    tokenizer = tokenizerTask.get();
  }
  model->validate(*tokenizer);

  std::shared_ptr<const MessageGenerator> messageGenerator = configuration.messageGenerator;
  if (!messageGenerator) {
    if (const auto* textModel = dynamic_cast<const LLMModel*>(model.get())) {
      messageGenerator = textModel->messageGenerator(*tokenizer);
    } else {
      messageGenerator = std::make_shared<DefaultMessageGenerator>();
    }
  }

  ModelConfiguration loaded = ModelConfiguration::directory(configuration.modelDirectory);
  if (configuration.tokenizerDirectory != configuration.modelDirectory) {
    loaded.tokenizerSource = TokenizerSource{TokenizerSource::Directory{configuration.tokenizerDirectory}};
  }
  loaded.defaultPrompt = configuration.defaultPrompt;
  loaded.extraEOSTokens = configuration.extraEOSTokens;
  loaded.stopStrings = std::move(stopStrings);
  loaded.eosTokenIds = std::move(eosTokenIds);
  loaded.toolCallFormat = toolCallFormat;
  loaded.reasoningConfig = reasoningConfig;
  loaded.messageGenerator = configuration.messageGenerator;
  loaded.generationConfig = std::move(generationConfig);

  auto processor = std::make_shared<LLMUserInputProcessor>(tokenizer, loaded, std::move(messageGenerator));
  model->train(false);
  return ModelContext{std::move(loaded), std::move(model), std::move(tokenizer), std::move(processor)};
}

}  // namespace textlm
