#include "embedding_models/ModelContainer.h"

namespace embedding_models {

std::shared_ptr<ModelContainer> ModelContainer::make(const hub::HubClient& hub,
                                                     const std::filesystem::path& modelDirectory,
                                                     const ModelConfiguration& configuration) {
  auto model = loadSynchronous(modelDirectory);
  auto tokenizer = loadTokenizer(configuration, hub);
  return std::make_shared<ModelContainer>(std::move(model), std::move(tokenizer));
}

std::shared_ptr<ModelContainer> loadModelContainer(const hub::HubClient& hub, const ModelConfiguration& configuration,
                                                   const hub::ProgressHandler& progressHandler) {
  return ModelContainer::make(hub, prepareModelDirectory(hub, configuration, progressHandler), configuration);
}

}  // namespace embedding_models
