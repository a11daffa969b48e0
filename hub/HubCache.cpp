#include "hub/HubCache.h"

#include "hub/HubError.h"
#include "hub/RepoNames.h"
#include "hub/detail/AtomicFile.h"

#include <iterator>

namespace hub {
namespace {

std::string folderName(std::string_view id) {
  std::string name = "models--";
  for (const char c : id) {
    if (c == '/') {
      name += "--";
    } else {
      name += c;
    }
  }
  return name;
}

}  // namespace

std::filesystem::path HubCache::repoFolder(std::string_view id) const { return root_ / folderName(id); }

std::filesystem::path HubCache::snapshotFolder(std::string_view id, std::string_view commit) const {
  if (commit.find('/') != std::string_view::npos) {
    throw HubError(HubError::Kind::invalidName, "The commit \"" + std::string(commit) + "\" is not a plain name.");
  }
  return pathInside(repoFolder(id) / "snapshots", commit);
}

std::optional<std::filesystem::path> HubCache::cachedFile(std::string_view id, std::string_view commit,
                                                          std::string_view fileName,
                                                          std::optional<std::uint64_t> expectedSize) const {
  if (!isSafeRelativeName(commit) || commit.find('/') != std::string_view::npos) return std::nullopt;
  if (!isSafeRelativeName(fileName)) return std::nullopt;
  const auto path = snapshotFolder(id, commit) / std::filesystem::path(fileName);
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  const auto size = std::filesystem::file_size(path, error);
  if (error || (expectedSize && size != *expectedSize)) return std::nullopt;
  return path;
}

void HubCache::store(std::string_view id, std::string_view revision, std::string_view commit,
                     std::string_view fileName, std::string_view blobName, std::string_view bytes) const {
  if (blobName.find('/') != std::string_view::npos) {
    throw HubError(HubError::Kind::invalidName, "The blob name \"" + std::string(blobName) + "\" is not a plain name.");
  }
  const auto repo = repoFolder(id);
  const auto blob = pathInside(repo / "blobs", blobName);
  detail::writeFileAtomically(blob, bytes);

  const auto link = pathInside(snapshotFolder(id, commit), fileName);
  // The link climbs out of the file's own folders and snapshots/<commit>.
  std::filesystem::path destination;
  const auto depth = std::distance(std::filesystem::path(fileName).begin(), std::filesystem::path(fileName).end());
  for (std::ptrdiff_t level = 0; level < depth + 1; ++level) destination /= "..";
  destination = destination / "blobs" / std::filesystem::path(blobName);
  detail::replaceWithSymlink(link, destination);

  if (revision != commit && isSafeRelativeName(revision)) {
    detail::writeFileAtomically(repo / "refs" / std::filesystem::path(revision), commit);
  }
}

}  // namespace hub
