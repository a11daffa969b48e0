#include "Lattix/files/FilePersistence.h"

#include "Kyr/home/DataDirectory.h"

namespace lattix {
namespace fs = std::filesystem;
namespace {

// The node's data directory; the one registry of this file.
kyr::DataDirectory& dataDirectory() {
  static kyr::DataDirectory directory("lattix-db");
  return directory;
}

}  // namespace

FilePersistence::FilePersistence(std::string key, std::shared_ptr<spdlog::logger> logger)
    : PrivateStateFile(std::move(key), getDefaultURL(), std::move(logger)) {}

fs::path FilePersistence::getDefaultURL() { return dataDirectory().path(); }

fs::path FilePersistence::configure(const std::optional<std::string>& path) {
  const auto root = dataDirectory().configure(path);
  removeAbandonedSaves(root, std::chrono::seconds(600));
  return root;
}

void FilePersistence::removeAbandonedSaves(const fs::path& folder, std::chrono::seconds olderThan) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return;
  const auto cutoff = fs::file_time_type::clock::now() - olderThan;
  for (const auto& entry : entries) {
    const auto name = entry.path().filename().string();
    if (name.find(".sb-") == std::string::npos || name.starts_with("._")) continue;
    std::error_code dateError;
    const auto modified = fs::last_write_time(entry.path(), dateError);
    if (dateError) continue;
    if (modified < cutoff) {
      std::error_code ignored;
      fs::remove_all(entry.path(), ignored);
    }
  }
}

}  // namespace lattix
