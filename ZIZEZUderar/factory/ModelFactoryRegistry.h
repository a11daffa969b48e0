// The process-wide registry of model factories, and the loading functions
// that name no factory.
//
// The language-model layer cannot name the families' factories (their
// modules depend on it), so each family registers a trampoline under its
// module's name at start-up: "VisionLM.TrampolineModelFactory" and
// "TextLM.TrampolineModelFactory". `modelFactories()` asks, in this order,
// the vision-language trampoline, the text-model trampoline, then any added
// with `addTrampoline`; a missing module, or a trampoline that answers no
// factory, contributes nothing. Nothing is cached.
//
// The free loading functions try every available factory in that order
// with the same arguments; the first success is the result, and when all
// fail the last factory's failure is thrown. With no factory at all they
// throw ModelFactoryError::noModelFactoryAvailable.
//
// The registry's lock guards its lists and is held while the trampolines
// run (they must answer quickly and must not call the registry); loads run
// outside it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ZIZEZUderar/factory/ModelFactory.h"

namespace zizezuderar {

class ModelFactoryRegistry {
 public:
  using Trampoline = std::function<std::shared_ptr<GenericModelFactory>()>;

  static ModelFactoryRegistry& shared();

  /// Makes a trampoline findable under a qualified name, replacing one
  /// registered under the same name.
  void registerTrampoline(const std::string& qualifiedName, Trampoline trampoline);
  /// Appends a lookup tried after the built-in ones.
  void addTrampoline(Trampoline lookup);
  std::vector<std::shared_ptr<GenericModelFactory>> modelFactories();

 private:
  ModelFactoryRegistry();

  std::mutex lock_;
  std::map<std::string, Trampoline> byName_;
  std::vector<Trampoline> trampolines_;
};

ModelContext loadModel(const Downloader& downloader, const TokenizerLoader& tokenizerLoader,
                       const ModelConfiguration& configuration, bool useLatest,
                       const LoadProgressHandlers& progress = {});
std::shared_ptr<ModelContainer> loadModelContainer(const Downloader& downloader, const TokenizerLoader& tokenizerLoader,
                                                   const ModelConfiguration& configuration, bool useLatest,
                                                   const LoadProgressHandlers& progress = {});
/// A bare hub configuration of the id and revision.
ModelContext loadModel(const Downloader& downloader, const TokenizerLoader& tokenizerLoader, const std::string& id,
                       const std::string& revision, bool useLatest, const LoadProgressHandlers& progress = {});
std::shared_ptr<ModelContainer> loadModelContainer(const Downloader& downloader, const TokenizerLoader& tokenizerLoader,
                                                   const std::string& id, const std::string& revision, bool useLatest,
                                                   const LoadProgressHandlers& progress = {});
ModelContext loadModel(const std::filesystem::path& directory, const TokenizerLoader& tokenizerLoader,
                       const LoadProgressHandlers& progress = {});
std::shared_ptr<ModelContainer> loadModelContainer(const std::filesystem::path& directory,
                                                   const TokenizerLoader& tokenizerLoader,
                                                   const LoadProgressHandlers& progress = {});

}  // namespace zizezuderar
