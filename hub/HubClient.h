// The model hub client: lists the files of a model repository and downloads a
// snapshot of it (the files that match some patterns, at one commit).
//
// Where files go. A repository "owner/name" is kept in
// <download base>/models/owner/name, its files at their repository paths.
// Beside each downloaded file the client records which commit it came from,
// in <repo folder>/.cache/huggingface/download/<file>.metadata: the commit
// hash, the file's etag and the time of download (seconds since 1970), one
// per line. A file whose record names the current commit (and whose size
// matches the listing) is not downloaded again. With a shared cache
// (HubCache) the files are also kept there, in the standard layout, and are
// taken from it instead of the network when present.
//
// Names from the hub never choose a path: the repository id is checked
// (isValidRepoId), every file name must stay inside the repository folder
// (isSafeRelativeName) and the commit must be a hexadecimal hash. Files are
// checked against the sizes and SHA-256 digests the listing gives and written
// whole (temporary file and rename).
//
// HubClient is an immutable value: copy it freely and use it from any thread.
#pragma once

#include "hub/Progress.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hub {

// One file of a repository listing.
struct RepoFile {
  std::string name;                   // its path in the repository, "/"-separated
  std::optional<std::uint64_t> size;  // bytes, when the hub says
  std::optional<std::string> sha256;  // lower-case hex, for files kept in large-file storage
};

// The files of a repository at one revision and the commit it resolved to.
struct RepoListing {
  std::string commit;
  std::vector<RepoFile> files;
};

class HubClient {
 public:
  using Environment = std::map<std::string, std::string>;

  // The public hub.
  static constexpr std::string_view defaultEndpoint = "https://huggingface.co";

  struct Settings {
    // Repositories are kept in <downloadBase>/models/<id>.
    std::filesystem::path downloadBase{};
    // The shared cache in the standard layout; none keeps files only in the
    // download base.
    std::optional<std::filesystem::path> cache{};
    // Sent as a bearer token to the endpoint's own origin only.
    std::optional<std::string> token{};
    // The hub's base URL, without a trailing slash.
    std::string endpoint = std::string(defaultEndpoint);
    // The longest a request may stay silent.
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
  };

  explicit HubClient(Settings settings);

  const Settings& settings() const noexcept { return settings_; }

  // The standard shared cache folder: HF_HUB_CACHE when set and not empty,
  // else <HF_HOME>/hub, else <userHome>/.cache/huggingface/hub.
  static std::filesystem::path defaultCacheFolder(const Environment& environment,
                                                  const std::filesystem::path& userHome);

  // <download base>/models/<id>, computed without touching the disk. Throws
  // HubError invalidName unless isValidRepoId(id).
  std::filesystem::path localRepoLocation(std::string_view id) const;

  // The repository's files at `revision` (a branch, tag or commit). Throws
  // HubError (authorizationRequired, notFound, httpStatus, invalidResponse,
  // invalidName) or the transport's http::TransferError.
  RepoListing listFiles(std::string_view id, std::string_view revision) const;

  // Fetches the files matching any of `patterns` (all files when empty; see
  // globMatches) at `revision` into localRepoLocation(id) and returns that
  // folder. Progress counts bytes (a file of unknown size counts one unit)
  // and is reported once before the first file and after each file. Throws
  // as listFiles, and HubError integrity or fileSystem.
  std::filesystem::path snapshot(std::string_view id, std::string_view revision,
                                 const std::vector<std::string>& patterns, const ProgressHandler& progress) const;

 private:
  Settings settings_;
};

}  // namespace hub
