// The hub's shared cache on disk, in the layout every hub tool reads:
//
//   <root>/models--<owner>--<name>/blobs/<etag>                 file contents
//   <root>/models--<owner>--<name>/refs/<revision>              the commit a branch or tag was at
//   <root>/models--<owner>--<name>/snapshots/<commit>/<file>    -> ../../blobs/<etag> (relative link)
//
// One snapshot folder per commit; a file that several commits share is one
// blob. HubCache is an immutable value naming the root; every operation
// examines or changes the disk afresh and may be used from any thread. Two
// writers of the same file leave one complete blob and one link: blobs and
// links are replaced atomically.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace hub {

class HubCache {
 public:
  explicit HubCache(std::filesystem::path root) : root_(std::move(root)) {}

  const std::filesystem::path& root() const noexcept { return root_; }

  // <root>/models--<owner>--<name>. REQUIRES: isValidRepoId(id).
  std::filesystem::path repoFolder(std::string_view id) const;
  // <repo folder>/snapshots/<commit>. Throws HubError invalidName unless
  // `commit` is a plain name.
  std::filesystem::path snapshotFolder(std::string_view id, std::string_view commit) const;

  // The cached copy of `fileName` at `commit`, when it is a regular file
  // (links followed) of `expectedSize` bytes where a size is given.
  std::optional<std::filesystem::path> cachedFile(std::string_view id, std::string_view commit,
                                                  std::string_view fileName,
                                                  std::optional<std::uint64_t> expectedSize) const;

  // Stores `bytes` as the blob `blobName` (an etag: hexadecimal text) and
  // links it into the snapshot of `commit` as `fileName`; records `revision`
  // -> `commit` when the revision is a branch or tag name. Throws HubError
  // invalidName for names that are not plain, fileSystem when writing fails.
  void store(std::string_view id, std::string_view revision, std::string_view commit, std::string_view fileName,
             std::string_view blobName, std::string_view bytes) const;

 private:
  std::filesystem::path root_;
};

}  // namespace hub
