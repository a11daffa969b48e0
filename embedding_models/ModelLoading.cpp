#include "embedding_models/ModelLoading.h"

#include "array/Safetensors.h"
#include "array/nn/ParameterTree.h"
#include "embedding_models/BaseConfiguration.h"
#include "embedding_models/EmbedderError.h"
#include "embedding_models/ModelTypeRegistry.h"
#include "http/client/TransferError.h"
#include "hub/HubError.h"
#include "platform/json/Json.h"

namespace embedding_models {

namespace fs = std::filesystem;

namespace {

// The hub could not be reached at all: the transport failed before an
// answer (a cancelled transfer is the caller's own decision, not this).
bool isOffline(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const http::TransferCancelled&) {
    return false;
  } catch (const http::TransferError&) {
    return true;
  } catch (...) {
    return false;
  }
}

bool isAuthorizationRequired(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const hub::HubError& hubError) {
    return hubError.kind() == hub::HubError::Kind::authorizationRequired;
  } catch (...) {
    return false;
  }
}

WeightMap readWeights(const fs::path& folder) {
  WeightMap weights;
  std::map<std::string, fs::path> sources;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".safetensors") continue;
    for (auto& [name, array] : nd::loadArrays(entry.path())) {
      const auto [source, inserted] = sources.emplace(name, entry.path());
      if (!inserted) {
        throw ConfigurationError("the tensor " + name + " is in both " + source->second.string() + " and " +
                                 entry.path().string());
      }
      weights.emplace(name, std::move(array));
    }
  }
  return weights;
}

const std::vector<std::string> tokenizerPatterns = {"tokenizer_config.json", "tokenizer.json", "config.json",
                                                    "special_tokens_map.json", "chat_template.jinja",
                                                    "chat_template.json"};

nlohmann::json readJsonFile(const fs::path& file) { return platform::json::parse(readConfigurationFile(file)); }

}  // namespace

fs::path prepareModelDirectory(const hub::HubClient& hub, const ModelConfiguration& configuration,
                               const hub::ProgressHandler& progressHandler) {
  const auto* repository = std::get_if<ModelConfiguration::RepositoryId>(&configuration.id);
  if (!repository) return std::get<ModelConfiguration::Directory>(configuration.id).folder;
  try {
    return hub.snapshot(repository->id, "main", {"*.safetensors", "config.json"}, progressHandler);
  } catch (...) {
    const auto error = std::current_exception();
    if (isAuthorizationRequired(error) || isOffline(error)) return configuration.modelDirectory(hub);
    throw;
  }
}

std::shared_ptr<EmbeddingModel> loadSynchronous(const fs::path& modelDirectory) {
  const fs::path folder = fs::canonical(modelDirectory);
  const fs::path configurationFile = folder / "config.json";
  const auto base = decodeConfigurationFile<BaseConfiguration>(configurationFile);
  std::shared_ptr<EmbeddingModel> model = ModelTypeRegistry::shared().createModel(configurationFile,
                                                                                  base.modelType.rawValue);
  WeightMap weights = model->sanitize(readWeights(folder));
  if (base.quantization) {
    const nd::nn::LayerQuantization settings{base.quantization->groupSize, base.quantization->bits,
                                             nd::QuantizationMode::affine};
    nd::nn::quantize(*model, settings.groupSize, settings.bits, settings.mode,
                     [&](const std::string& path, const nd::nn::Module&) -> std::optional<nd::nn::LayerQuantization> {
                       if (weights.count(path + ".scales")) return settings;
                       return std::nullopt;
                     });
  }
  model->update(nd::nn::ParameterTree::unflattened(weights), nd::nn::VerifyOptions::all());
  nd::eval(model->innerState());
  return model;
}

TokenizerFiles loadTokenizerConfig(const ModelConfiguration& configuration, const hub::HubClient& hub) {
  fs::path folder;
  if (const auto* directory = std::get_if<ModelConfiguration::Directory>(&configuration.id)) {
    folder = directory->folder;
  } else {
    const std::string repository =
        configuration.tokenizerId().value_or(std::get<ModelConfiguration::RepositoryId>(configuration.id).id);
    try {
      folder = hub.snapshot(repository, "main", tokenizerPatterns, nullptr);
    } catch (...) {
      if (!isOffline(std::current_exception())) throw;
      // Offline: the copy of the tokenizer's own repository that an earlier
      // download left.
      folder = hub.localRepoLocation(repository);
    }
  }
  if (!fs::is_regular_file(folder / "tokenizer_config.json")) throw EmbedderError("missing config");
  TokenizerFiles files;
  files.configuration = readJsonFile(folder / "tokenizer_config.json");
  files.data = readJsonFile(folder / "tokenizer.json");
  files.folder = folder;
  return files;
}

Tokenizer loadTokenizer(const ModelConfiguration& configuration, const hub::HubClient& hub) {
  const TokenizerFiles files = loadTokenizerConfig(configuration, hub);
  return tokenizers::PretrainedTokenizer::fromFolder(files.folder, {.strict = true, .hub = nullptr});
}

std::pair<std::shared_ptr<EmbeddingModel>, Tokenizer> load(const hub::HubClient& hub,
                                                           const ModelConfiguration& configuration,
                                                           const hub::ProgressHandler& progressHandler) {
  auto model = loadSynchronous(prepareModelDirectory(hub, configuration, progressHandler));
  auto tokenizer = loadTokenizer(configuration, hub);
  return {std::move(model), std::move(tokenizer)};
}

}  // namespace embedding_models
