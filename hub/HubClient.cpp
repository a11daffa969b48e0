#include "hub/HubClient.h"

#include "http/client/Url.h"
#include "hub/DownloadRecord.h"
#include "hub/Glob.h"
#include "hub/HubCache.h"
#include "hub/HubError.h"
#include "hub/RepoNames.h"
#include "hub/detail/AtomicFile.h"
#include "hub/detail/HubRequest.h"
#include "platform/crypto/Digest.h"
#include "platform/crypto/Hex.h"
#include "platform/json/Json.h"

#include <algorithm>
#include <chrono>

namespace hub {
namespace {

namespace json = platform::json;

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

// What the repository API says about one file and the whole revision.
struct ListedFile {
  std::string rfilename;
  std::optional<std::uint64_t> size;
  std::optional<std::string> lfsSha256;

  static ListedFile decode(const json::Decoder& in) {
    const auto object = in.object();
    ListedFile file{object.required<std::string>("rfilename"), object.optional<std::uint64_t>("size"), std::nullopt};
    if (const auto lfs = object.find("lfs"); lfs && !lfs->isNull()) {
      const auto storage = lfs->object();
      file.lfsSha256 = storage.optional<std::string>("sha256");
      if (!file.size) file.size = storage.optional<std::uint64_t>("size");
    }
    return file;
  }
};

struct ListedRevision {
  std::string sha;
  std::vector<ListedFile> siblings;

  static ListedRevision decode(const json::Decoder& in) {
    const auto object = in.object();
    return {object.required<std::string>("sha"),
            object.optional<std::vector<ListedFile>>("siblings").value_or(std::vector<ListedFile>{})};
  }
};

bool matchesAny(const std::vector<std::string>& patterns, std::string_view name) {
  return patterns.empty() ||
         std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) { return globMatches(pattern, name); });
}

std::int64_t unitsOf(const RepoFile& file) {
  return file.size && *file.size > 0 ? static_cast<std::int64_t>(*file.size) : 1;
}

// The etag of an answer as a blob name: the large-file digest or the git
// object id the hub sends, quotes removed; our own SHA-256 of the content
// when the hub sent none we can use as a plain name.
std::string blobNameOf(const http::Response& response, std::string_view content) {
  for (const char* header : {"X-Linked-Etag", "ETag"}) {
    if (auto value = response.header(header)) {
      std::string_view etag(*value);
      if (etag.starts_with("W/")) etag.remove_prefix(2);
      if (etag.size() >= 2 && etag.front() == '"' && etag.back() == '"') etag = etag.substr(1, etag.size() - 2);
      if (!etag.empty() && platform::crypto::isHexText(etag)) return lowered(std::string(etag));
    }
  }
  return platform::crypto::hexEncode(platform::crypto::sha256(platform::crypto::bytesOf(content)));
}

double secondsSince1970() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void verify(const RepoFile& file, std::string_view content, std::string_view id) {
  if (file.size && content.size() != *file.size) {
    throw HubError(HubError::Kind::integrity, "The download of " + std::string(id) + "/" + file.name + " has " +
                                                  std::to_string(content.size()) + " bytes, the hub listed " +
                                                  std::to_string(*file.size) + ".");
  }
  if (file.sha256 && platform::crypto::hexEncode(platform::crypto::sha256(platform::crypto::bytesOf(content))) != *file.sha256) {
    throw HubError(HubError::Kind::integrity,
                   "The download of " + std::string(id) + "/" + file.name + " does not have the SHA-256 the hub listed.");
  }
}

bool isCurrent(const std::filesystem::path& repoFolder, const RepoFile& file, std::string_view commit) {
  const auto record = DownloadRecord::read(repoFolder, file.name);
  if (!record || lowered(record->commit) != commit) return false;
  std::error_code error;
  const auto path = repoFolder / std::filesystem::path(file.name);
  if (!std::filesystem::is_regular_file(path, error)) return false;
  const auto size = std::filesystem::file_size(path, error);
  return !error && (!file.size || size == *file.size);
}

// Where one snapshot's files come from and go to.
struct SnapshotTarget {
  const HubClient::Settings& settings;
  const std::optional<HubCache>& cache;
  std::string_view id;
  std::string_view revision;
  std::string_view commit;
  const std::filesystem::path& repoFolder;
};

// Puts `file` at its place in the repository folder, from the shared cache
// when it holds the file, else from the hub, and records the commit.
void fetchFile(const SnapshotTarget& target, const RepoFile& file) {
  const auto destination = pathInside(target.repoFolder, file.name);
  DownloadRecord record{std::string(target.commit), {}, 0};
  const auto cached =
      target.cache ? target.cache->cachedFile(target.id, target.commit, file.name, file.size) : std::nullopt;
  if (cached) {
    detail::copyFileAtomically(*cached, destination);
    std::error_code error;
    record.etag = std::filesystem::read_symlink(*cached, error).filename().string();
  } else {
    const std::string url = http::appendPath(
        http::appendPath(target.settings.endpoint, std::string(target.id) + "/resolve/" + std::string(target.commit)),
        file.name);
    auto response = detail::getFromHub(target.settings, url, std::string(target.id) + "/" + file.name);
    const std::string content = response.readAll();
    verify(file, content, target.id);
    detail::writeFileAtomically(destination, content);
    record.etag = blobNameOf(response, content);
    if (target.cache) {
      target.cache->store(target.id, target.revision, target.commit, file.name, record.etag, content);
    }
  }
  record.downloadedAt = secondsSince1970();
  record.write(target.repoFolder, file.name);
}

}  // namespace

HubClient::HubClient(Settings settings) : settings_(std::move(settings)) {
  while (settings_.endpoint.ends_with('/')) settings_.endpoint.pop_back();
}

std::filesystem::path HubClient::defaultCacheFolder(const Environment& environment,
                                                    const std::filesystem::path& userHome) {
  const auto nonEmpty = [&](const char* key) -> std::optional<std::string> {
    const auto found = environment.find(key);
    if (found == environment.end() || found->second.empty()) return std::nullopt;
    return found->second;
  };
  if (auto cache = nonEmpty("HF_HUB_CACHE")) return *cache;
  if (auto home = nonEmpty("HF_HOME")) return std::filesystem::path(*home) / "hub";
  return userHome / ".cache" / "huggingface" / "hub";
}

std::filesystem::path HubClient::localRepoLocation(std::string_view id) const {
  if (!isValidRepoId(id)) {
    throw HubError(HubError::Kind::invalidName, "\"" + std::string(id) + "\" is not a repository id.");
  }
  return settings_.downloadBase / "models" / std::filesystem::path(id);
}

RepoListing HubClient::listFiles(std::string_view id, std::string_view revision) const {
  localRepoLocation(id);  // checks the id
  const std::string url = http::appendPath(settings_.endpoint, "api/models/" + std::string(id) + "/revision/" +
                                                                   http::percentEncodeSegment(revision)) +
                          "?blobs=true";
  const std::string body = detail::getFromHub(settings_, url, id).readAll();
  ListedRevision listed;
  try {
    listed = json::decode<ListedRevision>(body);
  } catch (const json::DecodeError& error) {
    throw HubError(HubError::Kind::invalidResponse,
                   "The file list of " + std::string(id) + " could not be read: " + error.what());
  }
  if (listed.sha.size() != 40 || !platform::crypto::isHexText(listed.sha)) {
    throw HubError(HubError::Kind::invalidResponse,
                   "The hub named \"" + listed.sha + "\" as the commit of " + std::string(id) + ".");
  }
  RepoListing listing{lowered(listed.sha), {}};
  for (auto& sibling : listed.siblings) {
    std::optional<std::string> sha256;
    if (sibling.lfsSha256 && sibling.lfsSha256->size() == 64 && platform::crypto::isHexText(*sibling.lfsSha256)) {
      sha256 = lowered(*sibling.lfsSha256);
    }
    listing.files.push_back({std::move(sibling.rfilename), sibling.size, std::move(sha256)});
  }
  return listing;
}

std::filesystem::path HubClient::snapshot(std::string_view id, std::string_view revision,
                                          const std::vector<std::string>& patterns,
                                          const ProgressHandler& progress) const {
  const auto repoFolder = localRepoLocation(id);
  const RepoListing listing = listFiles(id, revision);

  std::vector<RepoFile> wanted;
  for (const auto& file : listing.files) {
    if (!matchesAny(patterns, file.name)) continue;
    // Refuses the whole snapshot before anything is written.
    pathInside(repoFolder, file.name);
    if (file.name.starts_with(std::string(DownloadRecord::folder) + "/")) {
      throw HubError(HubError::Kind::invalidName,
                     "The file name \"" + file.name + "\" lies in the folder of the client's own records.");
    }
    wanted.push_back(file);
  }

  Progress done;
  for (const auto& file : wanted) done.totalUnitCount += unitsOf(file);
  const auto report = [&] {
    if (progress) progress(done);
  };
  report();

  const std::optional<HubCache> cache =
      settings_.cache ? std::optional<HubCache>(HubCache(*settings_.cache)) : std::nullopt;
  for (const auto& file : wanted) {
    if (!isCurrent(repoFolder, file, listing.commit)) {
      fetchFile({settings_, cache, id, revision, listing.commit, repoFolder}, file);
    }
    done.completedUnitCount += unitsOf(file);
    report();
  }
  // The folder exists even when no file matched.
  std::error_code error;
  std::filesystem::create_directories(repoFolder, error);
  if (error) throw HubError(HubError::Kind::fileSystem, "mkdir: " + repoFolder.string() + ": " + error.message());
  return repoFolder;
}

}  // namespace hub
