#include "embedder/HubDownloader.h"

#include "Kyr/home/KyrHome.h"
#include "embedder/SnapshotChecks.h"
#include "hub/RepoNames.h"

namespace embedder {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> nonEmpty(const HubDownloader::Environment& environment, const char* key) {
  const auto found = environment.find(key);
  if (found == environment.end() || found->second.empty()) return std::nullopt;
  return found->second;
}

fs::path userHome() { return kyr::KyrHome::userHomeDirectory(); }

}  // namespace

HubDownloader::HubDownloader(const fs::path& home)
    : hub_(hub(home)), lookupRoots_(snapshotRoots(home, kyr::KyrHome::processEnvironment())) {}

const HubClient& HubDownloader::defaultHub() {
  static const HubClient client = [] {
    const auto environment = kyr::KyrHome::processEnvironment();
    return HubClient({.downloadBase = defaultHome(environment) / "snapshots",
                      .cache = HubClient::defaultCacheFolder(environment, userHome())});
  }();
  return client;
}

HubClient HubDownloader::hub(const fs::path& home) { return HubClient({.downloadBase = home / "snapshots"}); }

fs::path HubDownloader::defaultHome(const Environment& environment) {
  if (const auto home = nonEmpty(environment, "HF_HOME")) return fs::absolute(*home);
  return userHome() / ".cache" / "huggingface";
}

std::optional<fs::path> HubDownloader::dovModelsHome(const Environment& environment) {
  const auto configured = nonEmpty(environment, "DOV_HOME");
  const fs::path base = configured ? fs::absolute(kyr::KyrHome::expandTilde(*configured)) : userHome() / ".dov";
  const fs::path models = base / "models" / "huggingface";
  std::error_code error;
  if (!fs::is_directory(models, error)) return std::nullopt;
  return models;
}

std::vector<fs::path> HubDownloader::ownRoots(const fs::path& home) { return {home / "snapshots", home}; }

std::vector<fs::path> HubDownloader::snapshotRoots(const fs::path& home, const Environment& environment) {
  auto roots = ownRoots(home);
  if (const auto models = dovModelsHome(environment)) {
    roots.push_back(*models / "snapshots");
    roots.push_back(*models);
  }
  return deduplicated(roots);
}

fs::path HubDownloader::sharedDownloadBase() { return userHome() / "Documents" / "huggingface"; }

std::vector<fs::path> HubDownloader::snapshotRoots(const Environment& environment, const fs::path& documents,
                                                   bool includeDocuments) {
  auto roots = snapshotRoots(defaultHome(environment), environment);
  if (includeDocuments) roots.push_back(documents);
  return deduplicated(roots);
}

std::optional<fs::path> HubDownloader::materializedSnapshot(std::string_view id,
                                                            const std::optional<std::string>& revision,
                                                            const std::vector<std::string>& patterns,
                                                            const std::vector<fs::path>& roots) {
  // An id that is not a repository id could name a folder anywhere.
  if (!::hub::isValidRepoId(id)) return std::nullopt;
  for (const auto& root : roots) {
    const auto candidate = root / "models" / fs::path(id);
    if (isMaterialized(candidate, patterns) && matchesRevision(candidate, revision)) return candidate;
  }
  return std::nullopt;
}

std::optional<fs::path> HubDownloader::localSnapshot(std::string_view id, const std::optional<std::string>& revision,
                                                     const std::vector<std::string>& patterns) const {
  if (!::hub::isValidRepoId(id)) return std::nullopt;
  const auto own = hub_.localRepoLocation(id);
  if (isMaterialized(own, patterns) && matchesRevision(own, revision)) return own;
  const auto roots = lookupRoots_ ? *lookupRoots_
                                  : snapshotRoots(kyr::KyrHome::processEnvironment(), sharedDownloadBase(), true);
  return materializedSnapshot(id, revision, patterns, roots);
}

fs::path HubDownloader::download(std::string_view id, const std::optional<std::string>& revision,
                                 const std::vector<std::string>& patterns, bool useLatest,
                                 const ::hub::ProgressHandler& progress) const {
  if (!useLatest) {
    if (auto local = localSnapshot(id, revision, patterns)) {
      if (progress) progress(::hub::Progress{.totalUnitCount = 1, .completedUnitCount = 1});
      return *local;
    }
  }
  return hub_.snapshot(id, revision.value_or("main"), patterns, progress);
}

}  // namespace embedder
