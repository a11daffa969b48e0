#include "ZIZEZUderar/adapters/ModelAdapterFactory.h"

#include "ZIZEZUderar/adapters/LoRAContainer.h"
#include "ZIZEZUderar/adapters/AdapterFiles.h"
#include "ZIZEZUderar/config/JSON5.h"
#include "platform/json/Codec.h"

namespace zizezuderar {

namespace fs = std::filesystem;

namespace {

// What an adapter folder says of its kind.
struct ModelAdapterBaseConfiguration {
  std::string fineTuneType;
  static ModelAdapterBaseConfiguration decode(const platform::json::Decoder& in) {
    return {in.object().required<std::string>("fine_tune_type")};
  }
};

std::shared_ptr<ModelAdapter> readLoRAFolder(const fs::path& directory) {
  return std::make_shared<LoRAContainer>(LoRAContainer::from(directory));
}

}  // namespace

void ModelAdapterTypeRegistry::registerAdapterType(const std::string& type, Creator creator) {
  std::lock_guard guard(lock_);
  creators_.insert_or_assign(type, std::move(creator));
}

std::shared_ptr<ModelAdapter> ModelAdapterTypeRegistry::createAdapter(const fs::path& directory,
                                                                      const std::string& type) const {
  Creator creator;
  {
    std::lock_guard guard(lock_);
    const auto found = creators_.find(type);
    if (found != creators_.end()) creator = found->second;
  }
  if (!creator) throw ModelAdapterError::unsupportedAdapterType(type);
  return creator(directory);
}

ModelAdapterFactory& ModelAdapterFactory::shared() {
  static ModelAdapterFactory factory(std::make_shared<ModelAdapterTypeRegistry>(
      std::map<std::string, ModelAdapterTypeRegistry::Creator>{{"lora", readLoRAFolder}, {"dora", readLoRAFolder}}));
  return factory;
}

std::shared_ptr<ModelAdapter> ModelAdapterFactory::load(const Downloader& downloader,
                                                        const ModelConfiguration& configuration, bool useLatest,
                                                        const hub::ProgressHandler& progress) const {
  fs::path directory;
  if (const auto* local = std::get_if<ModelConfiguration::LocalDirectory>(&configuration.id)) {
    directory = local->path;
  } else {
    const auto& repository = std::get<ModelConfiguration::HubRepository>(configuration.id);
    directory = downloader.download(repository.id, repository.revision, {"*.safetensors", "*.json", "*.jinja"},
                                    useLatest, progress);
  }
  const std::string bytes = readAdapterFile(directory / "adapter_config.json");
  const auto base = JSONDecoder().decode<ModelAdapterBaseConfiguration>(bytes);
  return registry_->createAdapter(directory, base.fineTuneType);
}

}  // namespace zizezuderar
