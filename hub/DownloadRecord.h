// The record the hub client keeps beside each downloaded file, saying which
// commit it came from: <repo folder>/.cache/huggingface/download/<file>.metadata
// holding three lines: the commit hash, the file's etag, and the time of
// download in seconds since 1970.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace hub {

struct DownloadRecord {
  // The folder of the records inside a repository folder; no file of the
  // repository may lie in it.
  static constexpr std::string_view folder = ".cache/huggingface/download";

  std::string commit;
  std::string etag;
  double downloadedAt = 0;  // seconds since 1970

  // Where the record of `fileName` (a safe relative name) lives.
  static std::filesystem::path pathFor(const std::filesystem::path& repoFolder, std::string_view fileName);

  // The record of `fileName`, or nothing when it is missing or unreadable.
  static std::optional<DownloadRecord> read(const std::filesystem::path& repoFolder, std::string_view fileName);

  // Replaces the record of `fileName` atomically. Throws HubError fileSystem.
  void write(const std::filesystem::path& repoFolder, std::string_view fileName) const;
};

}  // namespace hub
