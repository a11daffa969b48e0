#include "Lattix/store/files/FilePersistence.h"

#include "Kyr/home/PrivateFile.h"
#include "platform/time/Timestamp.h"

#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

namespace lattix {
namespace fs = std::filesystem;
namespace {

constexpr std::uint16_t folderMode = 0700;
constexpr std::uint16_t fileMode = 0600;

// The data directory chosen at start; the one registry of this file.
struct DataDirectory {
  std::mutex lock;
  std::optional<fs::path> override;
};

DataDirectory& dataDirectory() {
  static DataDirectory directory;
  return directory;
}

fs::path homeFolder() {
  const char* home = std::getenv("HOME");
  return home && *home ? fs::path(home) : fs::path("/");
}

std::string expandTilde(const std::string& path) {
  if (path == "~") return homeFolder().string();
  if (path.starts_with("~/")) return (homeFolder() / path.substr(2)).string();
  return path;
}

// "20260131T091500Z": sorts by time and is safe in a file name.
std::string compactUtcNow() {
  std::string iso = platform::time::formatISO8601(std::chrono::system_clock::now());
  std::erase(iso, '-');
  std::erase(iso, ':');
  return iso;
}

}  // namespace

FilePersistence::FilePersistence(std::string key, std::shared_ptr<spdlog::logger> logger)
    : key_(std::move(key)), url_(getDefaultURL() / key_), logger_(std::move(logger)) {}

void FilePersistence::logError(const std::string& message) const {
  if (logger_) logger_->error(message);
}

bool FilePersistence::writeBytes(const std::string& bytes) const {
  try {
    kyr::PrivateFile::ensureDirectory(url_.parent_path(), folderMode);
  } catch (const std::exception& error) {
    logError(error.what());
    return false;
  }
  try {
    kyr::PrivateFile::writeAtomically(bytes, url_, fileMode);
    return true;
  } catch (const std::exception& error) {
    if (!kyr::PrivateFile::exists(url_)) {
      logError(key_ + ": could not create the file");
    } else {
      logError(error.what());
    }
    return false;
  }
}

std::optional<std::string> FilePersistence::readBytes() {
  std::error_code error;
  if (!fs::exists(url_, error)) {
    lastStatus_ = RestoreStatus::missing;
    return std::nullopt;
  }
  std::ifstream in(url_, std::ios::binary);
  std::ostringstream contents;
  if (in) contents << in.rdbuf();
  if (!in || in.bad() || contents.str().empty()) {
    logError(key_ + " failed to read data.");
    lastStatus_ = RestoreStatus::unusable;
    // An empty file never held a value: set it aside like an undecodable one.
    if (in && contents.str().empty()) setAside();
    return std::nullopt;
  }
  hasRestored_ = true;
  return contents.str();
}

void FilePersistence::undecodable(const std::string& description) {
  logError(key_ + " | error: " + description);
  setAside();
}

void FilePersistence::setAside() {
  lastStatus_ = RestoreStatus::unusable;
  fs::path aside = url_;
  aside += ".corrupt-" + compactUtcNow();
  std::error_code error;
  fs::rename(url_, aside, error);
  if (error) {
    logError(key_ + ": could not move the unreadable file aside: " + error.message());
  } else {
    logError(key_ + ": the unreadable file was moved aside to " + aside.string());
  }
}

void FilePersistence::purge() const noexcept {
  std::error_code ignored;
  fs::remove(url_, ignored);
}

fs::path FilePersistence::getDefaultURL() {
  auto& directory = dataDirectory();
  std::lock_guard guard(directory.lock);
  if (directory.override) return *directory.override;
  return homeFolder() / "Documents" / "lattix-db";
}

fs::path FilePersistence::configure(const std::optional<std::string>& path) {
  {
    auto& directory = dataDirectory();
    std::lock_guard guard(directory.lock);
    if (path && !path->empty()) {
      directory.override = fs::path(expandTilde(*path));
    } else {
      directory.override.reset();
    }
  }
  const auto root = getDefaultURL();
  try {
    kyr::PrivateFile::ensureDirectory(root, folderMode);
  } catch (const std::exception&) {
    // The first write reports it.
  }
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
