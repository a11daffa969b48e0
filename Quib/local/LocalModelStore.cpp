#include "Quib/local/LocalModelStore.h"

#include "embedder/HubDownloader.h"
#include "hub/HubClient.h"

#include <cmath>
#include <list>
#include <stop_token>

namespace quib {
namespace {

bool isIDCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

bool isIDPart(std::string_view part) {
  if (part.empty() || !isIDCharacter(part.front()) || part.front() == '.' || part.front() == '_' ||
      part.front() == '-') {
    return false;
  }
  for (const char c : part) {
    if (!isIDCharacter(c)) return false;
  }
  return true;
}

std::string messageFor(LocalModelStoreError::Kind kind, const std::string& id) {
  switch (kind) {
    case LocalModelStoreError::Kind::invalidID:
      return id + " is not an on-device model id.";
    case LocalModelStoreError::Kind::inUse:
      return id + " is the on-device model in use; choose another before removing it.";
    case LocalModelStoreError::Kind::keptModel:
      return id + " is one the Morvane Intelligence Index runs and stays on this Mac.";
    case LocalModelStoreError::Kind::downloading:
      return id + " is still downloading.";
  }
  return id;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Stops a download at its next progress report.
struct DownloadStopped : std::runtime_error {
  DownloadStopped() : std::runtime_error("the download was stopped") {}
};

}  // namespace

LocalModelStoreError::LocalModelStoreError(Kind kind, std::string id)
    : std::runtime_error(messageFor(kind, id)), kind_(kind), id_(std::move(id)) {}

bool LocalModelStoreError::isModelID(std::string_view id) {
  const auto slash = id.find('/');
  if (slash == std::string_view::npos || id.find("..") != std::string_view::npos) return false;
  return isIDPart(id.substr(0, slash)) && isIDPart(id.substr(slash + 1));
}

const std::string& LocalModelStoreError::validated(const std::string& id) {
  if (!isModelID(id)) throw LocalModelStoreError(Kind::invalidID, id);
  return id;
}

struct LocalModelStore::State {
  std::mutex lock;
  std::map<std::string, std::shared_future<std::filesystem::path>> fetches;
  std::map<std::string, double> progress;
  std::map<std::string, std::vector<hub::ProgressHandler>> listeners;
  std::map<std::string, std::string> failures;
  std::list<std::jthread> workers;
};

const std::vector<std::string>& LocalModelStore::filePatterns() {
  static const std::vector<std::string> patterns{"*.safetensors", "*.json", "*.jinja"};
  return patterns;
}

LocalModelStore::LocalModelStore(std::shared_ptr<spdlog::logger> logger, std::filesystem::path home,
                                 Environment environment, std::string hubEndpoint)
    : logger_(std::move(logger)),
      home_(std::move(home)),
      environment_(std::move(environment)),
      hubEndpoint_(std::move(hubEndpoint)),
      state_(std::make_unique<State>()) {}

LocalModelStore::~LocalModelStore() {
  std::list<std::jthread> workers;
  {
    const std::lock_guard guard(state_->lock);
    workers.swap(state_->workers);
  }
  // jthread asks each to stop, then joins.
  workers.clear();
}

bool LocalModelStore::isInstalled(const std::string& id) const {
  if (!LocalModelStoreError::isModelID(id)) return false;
  return embedder::HubDownloader::materializedSnapshot(id, std::nullopt, filePatterns(),
                                                       embedder::HubDownloader::snapshotRoots(home_, environment_))
      .has_value();
}

LocalModelDisk LocalModelStore::disk(const std::string& id) const {
  {
    const std::lock_guard guard(state_->lock);
    if (state_->fetches.contains(id)) {
      const auto found = state_->progress.find(id);
      return LocalModelDisk::downloading(found == state_->progress.end() ? 0 : found->second);
    }
  }
  if (isInstalled(id)) return LocalModelDisk::installed();
  const std::lock_guard guard(state_->lock);
  if (const auto failure = state_->failures.find(id); failure != state_->failures.end()) {
    return LocalModelDisk::failed(failure->second);
  }
  return LocalModelDisk::absent();
}

void LocalModelStore::download(const std::string& id, const std::optional<std::string>& revision) {
  LocalModelStoreError::validated(id);
  {
    const std::lock_guard guard(state_->lock);
    state_->failures.erase(id);
    if (state_->fetches.contains(id)) return;
  }
  if (isInstalled(id)) return;
  fetch(id, revision, filePatterns(), false);
}

std::filesystem::path LocalModelStore::download(std::string_view id, const std::optional<std::string>& revision,
                                                const std::vector<std::string>& patterns, bool useLatest,
                                                const hub::ProgressHandler& progress) const {
  const std::string modelID(id);
  LocalModelStoreError::validated(modelID);
  {
    const std::lock_guard guard(state_->lock);
    if (progress) state_->listeners[modelID].push_back(progress);
  }
  return fetch(modelID, revision, patterns, useLatest).get();
}

std::shared_future<std::filesystem::path> LocalModelStore::fetch(const std::string& id,
                                                                 const std::optional<std::string>& revision,
                                                                 const std::vector<std::string>& patterns,
                                                                 bool useLatest) const {
  const std::lock_guard guard(state_->lock);
  if (const auto running = state_->fetches.find(id); running != state_->fetches.end()) return running->second;
  state_->progress[id] = 0;
  logger_->info("[local] fetching {} into {}", id, home_.string());

  auto promise = std::make_shared<std::promise<std::filesystem::path>>();
  auto future = promise->get_future().share();
  state_->fetches.emplace(id, future);
  state_->workers.emplace_back([this, id, revision, patterns, useLatest, promise](std::stop_token stop) {
    try {
      const embedder::HubDownloader downloader(
          hub::HubClient({.downloadBase = home_ / "snapshots", .endpoint = hubEndpoint_}),
          embedder::HubDownloader::snapshotRoots(home_, environment_));
      auto folder = downloader.download(id, revision, patterns, useLatest, [&](const hub::Progress& report) {
        if (stop.stop_requested()) throw DownloadStopped();
        note(id, report.fractionCompleted());
      });
      finish(id, std::nullopt);
      promise->set_value(std::move(folder));
    } catch (const std::exception& error) {
      finish(id, std::string(error.what()));
      promise->set_exception(std::current_exception());
    }
  });
  return future;
}

void LocalModelStore::note(const std::string& id, double fraction) const {
  std::vector<hub::ProgressHandler> observers;
  hub::Progress report{.totalUnitCount = 1000};
  {
    const std::lock_guard guard(state_->lock);
    if (!state_->fetches.contains(id) || !std::isfinite(fraction)) return;
    auto& stored = state_->progress[id];
    stored = std::max(stored, fraction);
    report.completedUnitCount = static_cast<std::int64_t>(stored * 1000);
    if (const auto found = state_->listeners.find(id); found != state_->listeners.end()) observers = found->second;
  }
  for (const auto& observer : observers) observer(report);
}

void LocalModelStore::finish(const std::string& id, const std::optional<std::string>& failure) const {
  const std::lock_guard guard(state_->lock);
  state_->fetches.erase(id);
  state_->progress.erase(id);
  state_->listeners.erase(id);
  if (failure) {
    state_->failures[id] = *failure;
    logger_->error("[local] fetch {} failed: {}", id, *failure);
  } else {
    state_->failures.erase(id);
    logger_->info("[local] fetched {}", id);
  }
}

void LocalModelStore::remove(const std::string& id, const std::set<std::string>& inUse,
                             const std::set<std::string>& kept) {
  LocalModelStoreError::validated(id);
  for (const auto& keptID : kept) {
    if (equalIgnoringCase(keptID, id)) throw LocalModelStoreError(LocalModelStoreError::Kind::keptModel, id);
  }
  if (inUse.contains(id)) throw LocalModelStoreError(LocalModelStoreError::Kind::inUse, id);
  {
    const std::lock_guard guard(state_->lock);
    if (state_->fetches.contains(id)) throw LocalModelStoreError(LocalModelStoreError::Kind::downloading, id);
  }
  std::string flattened = id;
  flattened.replace(flattened.find('/'), 1, "--");
  std::vector<std::filesystem::path> folders{home_ / "hub" / ("models--" + flattened)};
  for (const auto& root : embedder::HubDownloader::ownRoots(home_)) folders.push_back(root / "models" / id);
  for (const auto& folder : folders) {
    if (!std::filesystem::exists(std::filesystem::symlink_status(folder))) continue;
    std::filesystem::remove_all(folder);
    logger_->info("[local] removed {}", folder.string());
  }
  const std::lock_guard guard(state_->lock);
  state_->failures.erase(id);
}

}  // namespace quib
