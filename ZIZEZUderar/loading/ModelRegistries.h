// The registries between a model identifier and the code that builds a
// model.
//
// AbstractModelRegistry: the catalogue of known model configurations by
// name (a hub id, or "<parent>/<folder>" of a local folder); families
// subclass it with their lists. An unknown id is not an error: it answers a
// bare hub configuration of that id at revision "main", which is not stored.
//
// ModelTypeRegistry<Model>: from a config.json's `model_type` to the
// constructors that build a Model from the raw configuration bytes. Entries
// of one type are asked in registration order and the first that accepts
// the bytes builds; registering a type without a predicate replaces all its
// entries. An unknown type, or one no entry accepts, is
// ModelFactoryError::unsupportedModelType.
//
// ProcessorTypeRegistry: from a processor class name to the constructor of
// its user-input processor (from the raw configuration bytes and the
// tokenizer); an unknown type is ModelFactoryError::unsupportedProcessorType.
//
// Every operation holds the registry's lock for its whole body (the type
// registry also while a constructor runs, so models built through one
// registry are built one at a time); constructors must not call back into
// the registry. Configurations are values: callers get copies.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ZIZEZUderar/config/ModelFactoryError.h"
#include "ZIZEZUderar/loading/ModelConfiguration.h"
#include "ZIZEZUderar/loading/UserInput.h"
#include <memory>

namespace zizezuderar {

class AbstractModelRegistry {
 public:
  AbstractModelRegistry() = default;
  explicit AbstractModelRegistry(const std::vector<ModelConfiguration>& configurations);
  virtual ~AbstractModelRegistry() = default;

  /// Stores each under its name; a later one of a name replaces the earlier.
  void registerConfigurations(const std::vector<ModelConfiguration>& configurations);
  ModelConfiguration configuration(const std::string& id) const;
  bool contains(const std::string& id) const;
  std::vector<ModelConfiguration> models() const;

 private:
  mutable std::mutex lock_;
  std::map<std::string, ModelConfiguration> registry_;
};

template <class Model>
class ModelTypeRegistry {
 public:
  using Bytes = std::string_view;
  using Creator = std::function<Model(Bytes configuration)>;
  using Matcher = std::function<bool(Bytes configuration)>;

  ModelTypeRegistry() = default;
  explicit ModelTypeRegistry(const std::map<std::string, Creator>& creators) {
    for (const auto& [type, creator] : creators) creators_[type] = {{acceptsEverything(), creator}};
  }

  void registerModelType(const std::string& type, Creator creator) {
    std::lock_guard guard(lock_);
    creators_[type] = {{acceptsEverything(), std::move(creator)}};
  }
  void registerModelType(const std::string& type, Matcher matches, Creator creator) {
    std::lock_guard guard(lock_);
    creators_[type].push_back({std::move(matches), std::move(creator)});
  }

  Model createModel(Bytes configuration, const std::string& type) {
    std::lock_guard guard(lock_);
    const auto found = creators_.find(type);
    if (found != creators_.end()) {
      for (const Entry& entry : found->second) {
        if (entry.matches(configuration)) return entry.create(configuration);
      }
    }
    throw ModelFactoryError::unsupportedModelType(type);
  }

  bool contains(const std::string& type) const {
    std::lock_guard guard(lock_);
    return creators_.contains(type);
  }
  bool contains(const std::string& type, Bytes configuration) const {
    std::lock_guard guard(lock_);
    const auto found = creators_.find(type);
    if (found == creators_.end()) return false;
    for (const Entry& entry : found->second) {
      if (entry.matches(configuration)) return true;
    }
    return false;
  }

 private:
  struct Entry {
    Matcher matches;
    Creator create;
  };
  static Matcher acceptsEverything() {
    return [](Bytes) { return true; };
  }

  mutable std::mutex lock_;
  std::map<std::string, std::vector<Entry>> creators_;
};

class ProcessorTypeRegistry {
 public:
  using Creator =
      std::function<std::shared_ptr<UserInputProcessor>(std::string_view configuration, std::shared_ptr<const Tokenizer>)>;

  ProcessorTypeRegistry() = default;
  explicit ProcessorTypeRegistry(std::map<std::string, Creator> creators) : creators_(std::move(creators)) {}

  void registerProcessorType(const std::string& type, Creator creator);
  std::shared_ptr<UserInputProcessor> createModel(std::string_view configuration, const std::string& type,
                                                  std::shared_ptr<const Tokenizer> tokenizer);

 private:
  std::mutex lock_;
  std::map<std::string, Creator> creators_;
};

}  // namespace zizezuderar
