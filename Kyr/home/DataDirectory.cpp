#include "Kyr/home/DataDirectory.h"

#include "Kyr/home/PrivateFile.h"

#include <cstdlib>

namespace kyr {
namespace fs = std::filesystem;
namespace {

constexpr std::uint16_t kFolderMode = 0700;

fs::path homeFolder() {
  const char* home = std::getenv("HOME");
  return home && *home ? fs::path(home) : fs::path("/");
}

fs::path expandTilde(const std::string& path) {
  if (path == "~") return homeFolder();
  if (path.starts_with("~/")) return homeFolder() / path.substr(2);
  return path;
}

}  // namespace

DataDirectory::DataDirectory(std::string defaultFolderName) : defaultFolderName_(std::move(defaultFolderName)) {}

fs::path DataDirectory::path() const {
  std::lock_guard guard(lock_);
  if (configured_) return *configured_;
  return homeFolder() / "Documents" / defaultFolderName_;
}

fs::path DataDirectory::configure(const std::optional<std::string>& folder) {
  {
    std::lock_guard guard(lock_);
    if (folder && !folder->empty()) {
      configured_ = expandTilde(*folder);
    } else {
      configured_.reset();
    }
  }
  const auto root = path();
  try {
    PrivateFile::ensureDirectory(root, kFolderMode);
  } catch (const std::exception&) {
    // The first write reports it.
  }
  return root;
}

}  // namespace kyr
