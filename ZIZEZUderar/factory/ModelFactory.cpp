#include "ZIZEZUderar/factory/ModelFactory.h"

#include <memory>

#include "ZIZEZUderar/loading/WeightFiles.h"
#include "array/Safetensors.h"
#include "hub/HubError.h"
#include "hub/RepoNames.h"

namespace zizezuderar {

const std::vector<std::string>& modelDownloadPatterns() {
  static const std::vector<std::string> patterns = {"*.safetensors", "*.json", "*.jinja"};
  return patterns;
}

const std::vector<std::string>& tokenizerDownloadPatterns() {
  static const std::vector<std::string> patterns = {"*.json", "*.jinja"};
  return patterns;
}

namespace {

// Repository ids are outside input and become local folders: refuse one
// that could name a path outside the downloader's folder before asking.
const std::string& checkedRepositoryId(const std::string& id) {
  if (!hub::isValidRepoId(id)) throw hub::HubError(hub::HubError::Kind::invalidName, "Invalid repository id '" + id + "'.");
  return id;
}

}  // namespace

ResolvedModelConfiguration resolve(const ModelConfiguration& configuration, const Downloader& downloader,
                                   bool useLatest, const hub::ProgressHandler& progress) {
  std::filesystem::path modelDirectory;
  if (const auto* repository = std::get_if<ModelConfiguration::HubRepository>(&configuration.id)) {
    const std::optional<std::string> subdirectory = configuration.normalizedModelSubdirectory();
    std::vector<std::string> patterns;
    for (const std::string& pattern : modelDownloadPatterns()) {
      patterns.push_back(subdirectory ? *subdirectory + "/" + pattern : pattern);
    }
    const std::filesystem::path folder =
        downloader.download(checkedRepositoryId(repository->id), repository->revision, patterns, useLatest, progress);
    modelDirectory = configuration.appendingModelSubdirectory(folder);
  } else {
    modelDirectory = configuration.modelDirectory();
  }
  std::filesystem::path tokenizerDirectory = modelDirectory;
  if (configuration.tokenizerSource) {
    if (const auto* folder = std::get_if<TokenizerSource::Directory>(&configuration.tokenizerSource->location)) {
      tokenizerDirectory = folder->path;
    } else {
      const auto& repository = std::get<TokenizerSource::Repository>(configuration.tokenizerSource->location);
      tokenizerDirectory = downloader.download(checkedRepositoryId(repository.id), repository.revision,
                                               tokenizerDownloadPatterns(),
                                               useLatest, [](const hub::Progress&) {});
    }
  }
  return configuration.resolved(modelDirectory, tokenizerDirectory);
}

ModelContext GenericModelFactory::load(const Downloader& downloader, const TokenizerLoader& tokenizerLoader,
                                       const ModelConfiguration& configuration, bool useLatest,
                                       const LoadProgressHandlers& progress) {
  const hub::ProgressHandler download = progress.download ? progress.download : [](const hub::Progress&) {};
  return loadReportingProgress(resolve(configuration, downloader, useLatest, download), tokenizerLoader, progress);
}

ModelContext GenericModelFactory::load(const std::filesystem::path& directory, const TokenizerLoader& tokenizerLoader,
                                       const LoadProgressHandlers& progress) {
  return loadReportingProgress(ResolvedModelConfiguration::fromDirectory(directory), tokenizerLoader, progress);
}

std::shared_ptr<ModelContainer> GenericModelFactory::loadContainer(const Downloader& downloader,
                                                                   const TokenizerLoader& tokenizerLoader,
                                                                   const ModelConfiguration& configuration,
                                                                   bool useLatest,
                                                                   const LoadProgressHandlers& progress) {
  return std::make_shared<ModelContainer>(load(downloader, tokenizerLoader, configuration, useLatest, progress));
}

std::shared_ptr<ModelContainer> GenericModelFactory::loadContainer(const std::filesystem::path& directory,
                                                                   const TokenizerLoader& tokenizerLoader,
                                                                   const LoadProgressHandlers& progress) {
  return std::make_shared<ModelContainer>(load(directory, tokenizerLoader, progress));
}

ModelContext GenericModelFactory::loadReportingProgress(const ResolvedModelConfiguration& configuration,
                                                        const TokenizerLoader& tokenizerLoader,
                                                        const LoadProgressHandlers& progress) {
  if (!progress.weights) return loadResolved(configuration, tokenizerLoader);
  const std::int64_t total = safetensorsByteCount(configuration.modelDirectory, configuration.weightFileSelection);
  auto reporter = std::make_shared<ModelLoadProgressReporter>(total, progress.weights);
  ModelContext context = [&] {
    const ModelLoadProgressScope scope(reporter);
    // Files the model reads on this thread without a handler of their own
    // count towards the same figure.
    return nd::withLoadProgressHandler(
        [&](const std::filesystem::path& file, std::uint64_t read, std::uint64_t size) {
          reporter->update({file, static_cast<std::int64_t>(read), static_cast<std::int64_t>(size)});
        },
        [&] { return loadResolved(configuration, tokenizerLoader); });
  }();
  reporter->finish();
  return context;
}

}  // namespace zizezuderar
