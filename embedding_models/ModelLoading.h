// Loading embedding models: a ModelConfiguration becomes a checkpoint folder
// (downloaded through the hub client for a repository id), the folder
// becomes a model with its weights loaded and evaluated, and the tokenizer
// files become a tokenizer built strictly.
//
// Every load reads everything again; nothing is cached between calls and
// several loads may run at once. Calls block their thread while they
// download, read files and evaluate weights.
//
// Errors: EmbedderError for an unsupported `model_type`, a bidirectional
// Qwen3 without labels and a missing tokenizer configuration;
// ConfigurationError for a tensor given by two weight files or sizes that
// cannot be built; otherwise the hub client's, the JSON codec's, the
// safetensors reader's, the module update's and the tokenizer library's own
// errors, unchanged.
#pragma once

#include <filesystem>
#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "embedding_models/EmbeddingModel.h"
#include "embedding_models/ModelConfiguration.h"
#include "hub/HubClient.h"
#include "hub/Progress.h"
#include "tokenizers/PretrainedTokenizer.h"

namespace embedding_models {

using Tokenizer = std::shared_ptr<const tokenizers::PretrainedTokenizer>;

/// The folder of the configuration: a directory as it is (no progress
/// reported); for a repository id, a snapshot of its weights and
/// `config.json` at "main". When the hub demands authorisation or cannot be
/// reached, the hub client's local folder of the id is used instead.
std::filesystem::path prepareModelDirectory(const hub::HubClient& hub, const ModelConfiguration& configuration,
                                            const hub::ProgressHandler& progressHandler = nullptr);

/// Builds the model of the folder's `config.json`, loads every
/// "*.safetensors" file below the folder (a tensor name in two files is an
/// error), renames the weights through sanitize(), quantises the layers the
/// checkpoint stores quantised when `config.json` has a `quantization`
/// block, loads the weights strictly (no extra, no missing tensor, equal
/// shapes) and evaluates them.
std::shared_ptr<EmbeddingModel> loadSynchronous(const std::filesystem::path& modelDirectory);

/// The tokenizer configuration and data of the configuration, and the folder
/// that holds them.
struct TokenizerFiles {
  nlohmann::json configuration;
  nlohmann::json data;
  std::filesystem::path folder;
};

/// A directory's own files; for a repository id, those of `tokenizerId` (else
/// the model id) fetched at "main", or, when the hub cannot be reached, the
/// hub client's local folder of that repository. Throws EmbedderError
/// "missing config" when there is no `tokenizer_config.json`.
TokenizerFiles loadTokenizerConfig(const ModelConfiguration& configuration, const hub::HubClient& hub);

/// The tokenizer of loadTokenizerConfig's files, built strictly.
Tokenizer loadTokenizer(const ModelConfiguration& configuration, const hub::HubClient& hub);

/// The folder, the model and the tokenizer, in that order.
std::pair<std::shared_ptr<EmbeddingModel>, Tokenizer> load(const hub::HubClient& hub,
                                                           const ModelConfiguration& configuration,
                                                           const hub::ProgressHandler& progressHandler = nullptr);

}  // namespace embedding_models
