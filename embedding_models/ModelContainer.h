// ModelContainer: the owner of one loaded embedding model and its tokenizer,
// through which all use of them goes. perform() runs one action at a time
// (callers from any thread queue on a lock); the model and the tokenizer are
// never handed out otherwise. Created complete, never changed, and shared
// (std::shared_ptr) by its holders.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "embedding_models/ModelLoading.h"

namespace embedding_models {

class ModelContainer {
 public:
  ModelContainer(std::shared_ptr<EmbeddingModel> model, Tokenizer tokenizer)
      : model_(std::move(model)), tokenizer_(std::move(tokenizer)) {}
  ModelContainer(const ModelContainer&) = delete;
  ModelContainer& operator=(const ModelContainer&) = delete;

  /// The model built from `modelDirectory` and the tokenizer of
  /// `configuration`. Throws as loadSynchronous and loadTokenizer.
  static std::shared_ptr<ModelContainer> make(const hub::HubClient& hub, const std::filesystem::path& modelDirectory,
                                              const ModelConfiguration& configuration);

  /// The tokenizer, taken in one turn of the container's access. Tokenizers
  /// are immutable and may be used from any thread.
  Tokenizer tokenizer() {
    std::lock_guard guard(lock_);
    return tokenizer_;
  }

  /// Calls action(model, tokenizer) while no other action runs and returns
  /// its result; its errors pass unchanged and leave the container usable.
  template <class Action>
  auto perform(Action&& action) {
    std::lock_guard guard(lock_);
    return action(*model_, *tokenizer_);
  }

 private:
  std::mutex lock_;
  std::shared_ptr<EmbeddingModel> model_;
  Tokenizer tokenizer_;
};

/// Resolves the folder and builds a container over it.
std::shared_ptr<ModelContainer> loadModelContainer(const hub::HubClient& hub, const ModelConfiguration& configuration,
                                                   const hub::ProgressHandler& progressHandler = nullptr);

}  // namespace embedding_models
