// The loading path every model factory shares.
//
// A factory knows one family of models and implements `loadResolved`: read
// the checkpoint in the resolved folders, build the model, load its weights
// and tokenizer, and answer a ModelContext. The shared operations turn a
// ModelConfiguration into local folders (downloading what lies on the hub:
// the model repository's "*.safetensors", "*.json" and "*.jinja" files,
// under the checked subdirectory when one is given, and a separate
// tokenizer repository's "*.json" and "*.jinja"), then run the factory's own
// load with weights progress (`loadReportingProgress`); `loadContainer`
// wraps the loaded context into a ModelContainer.
//
// With a `weights` handler the load measures the selected weight files,
// binds a ModelLoadProgressReporter for the loading thread and completes it
// once the factory's load succeeded; a failed load publishes no completion.
// Without one nothing is measured or counted.
//
// Repository ids (of the model and of a tokenizer source) are outside
// input: one that is not "name" or "owner/name" of plain characters (an
// absolute path, a ".." segment) is refused with hub::HubError invalidName
// before anything is downloaded.
//
// Loads run on the caller's thread and may run concurrently, also for the
// same model; the factory keeps no state of its own here. Errors of the
// configuration (an unsafe subdirectory, before any download), the
// downloader, the factory and the tokenizer loader pass unchanged.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ZIZEZUderar/Downloader.h"
#include "ZIZEZUderar/TokenizerLoader.h"
#include "ZIZEZUderar/factory/ModelContainer.h"
#include "ZIZEZUderar/generate/ModelContext.h"
#include "ZIZEZUderar/loading/LoadProgress.h"
#include "ZIZEZUderar/loading/ModelConfiguration.h"
#include "ZIZEZUderar/loading/ModelRegistries.h"
#include "ZIZEZUderar/loading/ResolvedModelConfiguration.h"

namespace zizezuderar {

/// "*.safetensors", "*.json", "*.jinja".
const std::vector<std::string>& modelDownloadPatterns();
/// "*.json", "*.jinja".
const std::vector<std::string>& tokenizerDownloadPatterns();

/// The local folders of `configuration`, downloading a hub model (with
/// `progress`) and a hub tokenizer source (reporting nothing).
ResolvedModelConfiguration resolve(const ModelConfiguration& configuration, const Downloader& downloader,
                                   bool useLatest, const hub::ProgressHandler& progress);

class GenericModelFactory {
 public:
  virtual ~GenericModelFactory() = default;

  /// The factory's catalogue of known models.
  virtual const AbstractModelRegistry& modelRegistry() const = 0;
  /// The catalogue's configuration of `id` (a bare hub one when unknown).
  ModelConfiguration configuration(const std::string& id) const { return modelRegistry().configuration(id); }
  bool contains(const std::string& id) const { return modelRegistry().contains(id); }

  /// The factory's own load of a resolved configuration.
  virtual ModelContext loadResolved(const ResolvedModelConfiguration& configuration,
                                    const TokenizerLoader& tokenizerLoader) = 0;

  /// Resolves through the downloader (reporting to `progress.download`),
  /// then loads reporting weights progress.
  ModelContext load(const Downloader& downloader, const TokenizerLoader& tokenizerLoader,
                    const ModelConfiguration& configuration, bool useLatest, const LoadProgressHandlers& progress = {});
  /// The model in a local folder; no downloader is involved.
  ModelContext load(const std::filesystem::path& directory, const TokenizerLoader& tokenizerLoader,
                    const LoadProgressHandlers& progress = {});
  /// The loads above, wrapped into a new container.
  std::shared_ptr<ModelContainer> loadContainer(const Downloader& downloader, const TokenizerLoader& tokenizerLoader,
                                                const ModelConfiguration& configuration, bool useLatest,
                                                const LoadProgressHandlers& progress = {});
  std::shared_ptr<ModelContainer> loadContainer(const std::filesystem::path& directory,
                                                const TokenizerLoader& tokenizerLoader,
                                                const LoadProgressHandlers& progress = {});
  /// loadResolved with the weights phase reported to `progress.weights`.
  ModelContext loadReportingProgress(const ResolvedModelConfiguration& configuration,
                                     const TokenizerLoader& tokenizerLoader, const LoadProgressHandlers& progress);
};

}  // namespace zizezuderar
