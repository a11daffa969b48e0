// The model-type registry: which architecture builds a model for a
// checkpoint's `model_type`. One registry serves the process; it starts with
// "bert", "roberta", "xlm-roberta" (BertModel), "distilbert"
// (DistilBertModel), "qwen2" (Qwen2Model) and "qwen3" (Qwen3Model, or
// Qwen3BidirectionalModel when `use_bidirectional_attention` is set), and
// accepts more.
//
// Thread-safety: registration and lookup may come from any thread; one lock
// guards the table and is never held while a creator runs, so models can be
// built concurrently.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "embedding_models/BaseConfiguration.h"
#include "embedding_models/EmbeddingModel.h"

namespace embedding_models {

/// Builds a model from the `config.json` file at the path; may throw.
using ModelCreator = std::function<std::shared_ptr<EmbeddingModel>(const std::filesystem::path& configuration)>;

class ModelTypeRegistry {
 public:
  ModelTypeRegistry(const ModelTypeRegistry&) = delete;
  ModelTypeRegistry& operator=(const ModelTypeRegistry&) = delete;

  /// The process's registry, made on first use.
  static ModelTypeRegistry& shared();

  /// Runs the creator of `rawValue` (exact match) on the file. Throws
  /// EmbedderError "Unsupported model type." without one; the creator's
  /// errors pass unchanged.
  std::shared_ptr<EmbeddingModel> createModel(const std::filesystem::path& configuration,
                                              const std::string& rawValue) const;
  /// Stores `creator` under `rawValue`, replacing any creator there.
  void registerModelType(const std::string& rawValue, ModelCreator creator);

 private:
  ModelTypeRegistry();
  mutable std::mutex lock_;
  std::map<std::string, ModelCreator> creators_;
};

/// ModelType's view of the shared registry.
std::shared_ptr<EmbeddingModel> createModel(const ModelType& type, const std::filesystem::path& configuration);
void registerModelType(const std::string& rawValue, ModelCreator creator);

}  // namespace embedding_models
