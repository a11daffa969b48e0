#include "ZIZEZUderar/factory/ModelFactoryRegistry.h"

#include <exception>

namespace zizezuderar {

ModelFactoryRegistry& ModelFactoryRegistry::shared() {
  static ModelFactoryRegistry registry;
  return registry;
}

ModelFactoryRegistry::ModelFactoryRegistry() {
  for (const char* name : {"VisionLM.TrampolineModelFactory", "TextLM.TrampolineModelFactory"}) {
    // Called under the lock.
    trampolines_.push_back([this, qualifiedName = std::string(name)]() -> std::shared_ptr<GenericModelFactory> {
      const auto found = byName_.find(qualifiedName);
      return found == byName_.end() ? nullptr : found->second();
    });
  }
}

void ModelFactoryRegistry::registerTrampoline(const std::string& qualifiedName, Trampoline trampoline) {
  std::lock_guard guard(lock_);
  byName_.insert_or_assign(qualifiedName, std::move(trampoline));
}

void ModelFactoryRegistry::addTrampoline(Trampoline lookup) {
  std::lock_guard guard(lock_);
  trampolines_.push_back(std::move(lookup));
}

std::vector<std::shared_ptr<GenericModelFactory>> ModelFactoryRegistry::modelFactories() {
  std::lock_guard guard(lock_);
  std::vector<std::shared_ptr<GenericModelFactory>> factories;
  for (const Trampoline& lookup : trampolines_) {
    if (auto factory = lookup()) factories.push_back(std::move(factory));
  }
  return factories;
}

namespace {

template <class Load>
auto tryEveryFactory(Load&& load) {
  const auto factories = ModelFactoryRegistry::shared().modelFactories();
  if (factories.empty()) throw ModelFactoryError::noModelFactoryAvailable();
  for (std::size_t i = 0;; ++i) {
    try {
      return load(*factories[i]);
    } catch (...) {
      if (i + 1 == factories.size()) throw;
    }
  }
}

}  // namespace

ModelContext loadModel(const Downloader& downloader, const TokenizerLoader& tokenizerLoader,
                       const ModelConfiguration& configuration, bool useLatest, const LoadProgressHandlers& progress) {
  return tryEveryFactory([&](GenericModelFactory& factory) {
    return factory.load(downloader, tokenizerLoader, configuration, useLatest, progress);
  });
}

std::shared_ptr<ModelContainer> loadModelContainer(const Downloader& downloader, const TokenizerLoader& tokenizerLoader,
                                                   const ModelConfiguration& configuration, bool useLatest,
                                                   const LoadProgressHandlers& progress) {
  return tryEveryFactory([&](GenericModelFactory& factory) {
    return factory.loadContainer(downloader, tokenizerLoader, configuration, useLatest, progress);
  });
}

ModelContext loadModel(const Downloader& downloader, const TokenizerLoader& tokenizerLoader, const std::string& id,
                       const std::string& revision, bool useLatest, const LoadProgressHandlers& progress) {
  return loadModel(downloader, tokenizerLoader, ModelConfiguration::hub(id, revision), useLatest, progress);
}

std::shared_ptr<ModelContainer> loadModelContainer(const Downloader& downloader, const TokenizerLoader& tokenizerLoader,
                                                   const std::string& id, const std::string& revision, bool useLatest,
                                                   const LoadProgressHandlers& progress) {
  return loadModelContainer(downloader, tokenizerLoader, ModelConfiguration::hub(id, revision), useLatest, progress);
}

ModelContext loadModel(const std::filesystem::path& directory, const TokenizerLoader& tokenizerLoader,
                       const LoadProgressHandlers& progress) {
  return tryEveryFactory(
      [&](GenericModelFactory& factory) { return factory.load(directory, tokenizerLoader, progress); });
}

std::shared_ptr<ModelContainer> loadModelContainer(const std::filesystem::path& directory,
                                                   const TokenizerLoader& tokenizerLoader,
                                                   const LoadProgressHandlers& progress) {
  return tryEveryFactory(
      [&](GenericModelFactory& factory) { return factory.loadContainer(directory, tokenizerLoader, progress); });
}

}  // namespace zizezuderar
