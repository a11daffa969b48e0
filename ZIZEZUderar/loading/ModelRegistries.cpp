#include "ZIZEZUderar/loading/ModelRegistries.h"

namespace zizezuderar {

AbstractModelRegistry::AbstractModelRegistry(const std::vector<ModelConfiguration>& configurations) {
  registerConfigurations(configurations);
}

void AbstractModelRegistry::registerConfigurations(const std::vector<ModelConfiguration>& configurations) {
  std::lock_guard guard(lock_);
  for (const ModelConfiguration& configuration : configurations) {
    registry_.insert_or_assign(configuration.name(), configuration);
  }
}

ModelConfiguration AbstractModelRegistry::configuration(const std::string& id) const {
  std::lock_guard guard(lock_);
  const auto found = registry_.find(id);
  if (found != registry_.end()) return found->second;
  return ModelConfiguration::hub(id, "main");
}

bool AbstractModelRegistry::contains(const std::string& id) const {
  std::lock_guard guard(lock_);
  return registry_.contains(id);
}

std::vector<ModelConfiguration> AbstractModelRegistry::models() const {
  std::lock_guard guard(lock_);
  std::vector<ModelConfiguration> configurations;
  for (const auto& entry : registry_) configurations.push_back(entry.second);
  return configurations;
}

void ProcessorTypeRegistry::registerProcessorType(const std::string& type, Creator creator) {
  std::lock_guard guard(lock_);
  creators_.insert_or_assign(type, std::move(creator));
}

std::shared_ptr<UserInputProcessor> ProcessorTypeRegistry::createModel(std::string_view configuration,
                                                                       const std::string& type,
                                                                       std::shared_ptr<const Tokenizer> tokenizer) {
  std::lock_guard guard(lock_);
  const auto found = creators_.find(type);
  if (found == creators_.end()) throw ModelFactoryError::unsupportedProcessorType(type);
  return found->second(configuration, std::move(tokenizer));
}

}  // namespace zizezuderar
