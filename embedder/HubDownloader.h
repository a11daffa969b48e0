// Finds a usable local copy (a snapshot) of a model repository and, when there
// is none or the caller asks for the newest, fetches it with the hub client.
//
// Where snapshots are looked for, in order: the hub client's own folder of the
// repository (<download base>/models/<id>), then, under each lookup root R,
// R/models/<id>. The default roots are H/snapshots and H (H: HF_HOME, else
// ~/.cache/huggingface), then M/snapshots and M when the shared models folder
// M (<DOV_HOME>/models/huggingface, default ~/.dov/models/huggingface) is a
// directory, then the Documents download base. A snapshot is used when
// isMaterialized and matchesRevision pass (SnapshotChecks.h).
//
// HubDownloader is an immutable value: copy it freely and use it from any
// number of threads at once; it takes no locks. Every lookup examines the
// file system again; nothing is cached.
#pragma once

#include "ZIZEZUderar/Downloader.h"
#include "hub/HubClient.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace embedder {

using HubClient = ::hub::HubClient;

class HubDownloader final : public zizezuderar::Downloader {
 public:
  using Environment = std::map<std::string, std::string>;

  // Stores both as given. Without lookup roots the default roots of the
  // process environment (Documents included) are computed at every lookup.
  HubDownloader(HubClient hub, std::optional<std::vector<std::filesystem::path>> lookupRoots)
      : hub_(std::move(hub)), lookupRoots_(std::move(lookupRoots)) {}

  // A downloader for the models folder `home`: its client downloads into
  // <home>/snapshots, and it looks in snapshotRoots(home, <process environment now>).
  explicit HubDownloader(const std::filesystem::path& home);

  const HubClient& hub() const noexcept { return hub_; }
  const std::optional<std::vector<std::filesystem::path>>& lookupRoots() const noexcept { return lookupRoots_; }

  // The process-wide client: download base defaultHome(<environment>) +
  // "snapshots", the standard shared cache, no token, the public endpoint.
  // Made once, on first use, from the process environment of that moment.
  static const HubClient& defaultHub();

  // A client that downloads into <home>/snapshots, without a shared cache.
  static HubClient hub(const std::filesystem::path& home);

  // HF_HOME when set and not empty (a relative path is taken from the current
  // directory, "~" is not expanded), else ~/.cache/huggingface.
  static std::filesystem::path defaultHome(const Environment& environment);

  // <DOV_HOME>/models/huggingface (DOV_HOME with a leading "~" expanded; ~/.dov
  // when unset or empty), when that is a directory (a link to one counts).
  static std::optional<std::filesystem::path> dovModelsHome(const Environment& environment);

  // <home>/snapshots, <home>.
  static std::vector<std::filesystem::path> ownRoots(const std::filesystem::path& home);

  // ownRoots(home), then M/snapshots and M for M = dovModelsHome(environment);
  // de-duplicated.
  static std::vector<std::filesystem::path> snapshotRoots(const std::filesystem::path& home,
                                                          const Environment& environment);

  // <Documents>/huggingface, where the hub client's stock download base lies.
  static std::filesystem::path sharedDownloadBase();

  // snapshotRoots(defaultHome(environment), environment), then `documents`
  // when `includeDocuments`; de-duplicated.
  static std::vector<std::filesystem::path> snapshotRoots(const Environment& environment,
                                                          const std::filesystem::path& documents,
                                                          bool includeDocuments);

  // The first R/models/<id> among `roots` that is materialized for `patterns`
  // and serves `revision`. Nothing for an id that is not a repository id.
  static std::optional<std::filesystem::path> materializedSnapshot(std::string_view id,
                                                                   const std::optional<std::string>& revision,
                                                                   const std::vector<std::string>& patterns,
                                                                   const std::vector<std::filesystem::path>& roots);

  // Without `useLatest`, a local snapshot when there is one: the progress
  // handler is then called once with 1 of 1 units and the network is not
  // touched. Otherwise the hub client's snapshot of the repository at
  // `revision` ("main" when absent), its progress handed to `progress`.
  // Throws the hub client's errors unchanged.
  std::filesystem::path download(std::string_view id, const std::optional<std::string>& revision,
                                 const std::vector<std::string>& patterns, bool useLatest,
                                 const ::hub::ProgressHandler& progress) const override;

 private:
  std::optional<std::filesystem::path> localSnapshot(std::string_view id, const std::optional<std::string>& revision,
                                                     const std::vector<std::string>& patterns) const;

  HubClient hub_;
  std::optional<std::vector<std::filesystem::path>> lookupRoots_;
};

}  // namespace embedder
