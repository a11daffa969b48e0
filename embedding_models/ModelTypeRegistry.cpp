#include "embedding_models/ModelTypeRegistry.h"

#include "embedding_models/Bert/BertModel.h"
#include "embedding_models/DistilBert/DistilBertModel.h"
#include "embedding_models/EmbedderError.h"
#include "embedding_models/Qwen2/Qwen2Model.h"
#include "embedding_models/Qwen3/Qwen3Model.h"

namespace embedding_models {

namespace {

template <class Configuration, class Model>
ModelCreator creatorOf() {
  return [](const std::filesystem::path& file) -> std::shared_ptr<EmbeddingModel> {
    return std::make_shared<Model>(decodeConfigurationFile<Configuration>(file));
  };
}

std::shared_ptr<EmbeddingModel> createQwen3(const std::filesystem::path& file) {
  const auto configuration = decodeConfigurationFile<Qwen3Configuration>(file);
  if (!configuration.useBidirectionalAttention) return std::make_shared<Qwen3Model>(configuration);
  if (!configuration.numLabels || *configuration.numLabels < 1)
    throw EmbedderError("use_bidirectional_attention without num_labels or id2label");
  return std::make_shared<Qwen3BidirectionalModel>(configuration, *configuration.numLabels);
}

}  // namespace

ModelTypeRegistry::ModelTypeRegistry()
    : creators_{{"bert", creatorOf<BertConfiguration, BertModel>()},
                {"roberta", creatorOf<BertConfiguration, BertModel>()},
                {"xlm-roberta", creatorOf<BertConfiguration, BertModel>()},
                {"distilbert", creatorOf<DistilBertConfiguration, DistilBertModel>()},
                {"qwen2", creatorOf<Qwen2Configuration, Qwen2Model>()},
                {"qwen3", createQwen3}} {}

ModelTypeRegistry& ModelTypeRegistry::shared() {
  static ModelTypeRegistry registry;
  return registry;
}

std::shared_ptr<EmbeddingModel> ModelTypeRegistry::createModel(const std::filesystem::path& configuration,
                                                               const std::string& rawValue) const {
  ModelCreator creator;
  {
    std::lock_guard guard(lock_);
    const auto found = creators_.find(rawValue);
    if (found == creators_.end()) throw EmbedderError("Unsupported model type.");
    creator = found->second;
  }
  return creator(configuration);
}

void ModelTypeRegistry::registerModelType(const std::string& rawValue, ModelCreator creator) {
  std::lock_guard guard(lock_);
  creators_.insert_or_assign(rawValue, std::move(creator));
}

std::shared_ptr<EmbeddingModel> createModel(const ModelType& type, const std::filesystem::path& configuration) {
  return ModelTypeRegistry::shared().createModel(configuration, type.rawValue);
}

void registerModelType(const std::string& rawValue, ModelCreator creator) {
  ModelTypeRegistry::shared().registerModelType(rawValue, std::move(creator));
}

}  // namespace embedding_models
