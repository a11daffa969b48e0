// Finding and reading adapters published like models: as a hub repository
// or a local folder.
//
// ModelAdapterTypeRegistry maps adapter type names (compared exactly) to
// creators that read an adapter folder; an unknown name is ModelAdapterError
// unsupportedAdapterType carrying it. The lock guards only the map: a
// creator runs outside it and may itself use the registry.
//
// ModelAdapterFactory fetches the folder (a local folder as it is; a hub id
// through the downloader, asking for "*.safetensors", "*.json" and
// "*.jinja"), reads "fine_tune_type" from its "adapter_config.json" and
// hands the folder to that type's creator. `shared()` knows "lora" and
// "dora" (both LoRAContainer::from(directory)); PEFT folders are read with
// loraContainerFromPEFT instead. Download, file, decoding and creator errors
// pass unchanged. The factory does not apply the adapter to any model.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "ZIZEZUderar/Downloader.h"
#include "ZIZEZUderar/adapters/ModelAdapter.h"
#include "ZIZEZUderar/loading/ModelConfiguration.h"

namespace zizezuderar {

class ModelAdapterTypeRegistry {
 public:
  using Creator = std::function<std::shared_ptr<ModelAdapter>(const std::filesystem::path& directory)>;

  ModelAdapterTypeRegistry() = default;
  explicit ModelAdapterTypeRegistry(std::map<std::string, Creator> creators) : creators_(std::move(creators)) {}

  /// Replaces a creator registered under the same name.
  void registerAdapterType(const std::string& type, Creator creator);
  std::shared_ptr<ModelAdapter> createAdapter(const std::filesystem::path& directory, const std::string& type) const;

 private:
  mutable std::mutex lock_;
  std::map<std::string, Creator> creators_;
};

class ModelAdapterFactory {
 public:
  explicit ModelAdapterFactory(std::shared_ptr<ModelAdapterTypeRegistry> registry) : registry_(std::move(registry)) {}

  static ModelAdapterFactory& shared();

  ModelAdapterTypeRegistry& registry() const noexcept { return *registry_; }

  /// The adapter named by the configuration's id (no other field is read).
  std::shared_ptr<ModelAdapter> load(const Downloader& downloader, const ModelConfiguration& configuration,
                                     bool useLatest, const hub::ProgressHandler& progress = {}) const;

 private:
  std::shared_ptr<ModelAdapterTypeRegistry> registry_;
};

}  // namespace zizezuderar
