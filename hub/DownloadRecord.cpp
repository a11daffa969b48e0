#include "hub/DownloadRecord.h"

#include "hub/RepoNames.h"
#include "hub/detail/AtomicFile.h"

#include <charconv>
#include <fstream>

namespace hub {

std::filesystem::path DownloadRecord::pathFor(const std::filesystem::path& repoFolder, std::string_view fileName) {
  return pathInside(repoFolder / folder, std::string(fileName) + ".metadata");
}

std::optional<DownloadRecord> DownloadRecord::read(const std::filesystem::path& repoFolder, std::string_view fileName) {
  std::ifstream input(pathFor(repoFolder, fileName), std::ios::binary);
  if (!input) return std::nullopt;
  DownloadRecord record;
  std::string time;
  if (!std::getline(input, record.commit) || !std::getline(input, record.etag)) return std::nullopt;
  if (std::getline(input, time)) {
    std::from_chars(time.data(), time.data() + time.size(), record.downloadedAt);
  }
  if (record.commit.empty()) return std::nullopt;
  return record;
}

void DownloadRecord::write(const std::filesystem::path& repoFolder, std::string_view fileName) const {
  char time[64];
  const auto end = std::to_chars(time, time + sizeof time, downloadedAt, std::chars_format::fixed, 6).ptr;
  detail::writeFileAtomically(pathFor(repoFolder, fileName),
                              commit + "\n" + etag + "\n" + std::string(time, end) + "\n");
}

}  // namespace hub
