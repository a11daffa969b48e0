#include "Quib/core/FilePersistence.h"

#include "Kyr/home/PrivateFile.h"
#include "platform/time/Timestamp.h"

#include <spdlog/spdlog.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace quib {
namespace fs = std::filesystem;
namespace {

constexpr std::uint16_t kFolderMode = 0700;
constexpr std::uint16_t kFileMode = 0600;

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
    : key_(std::move(key)), url_(getDefaultURL() / key_), logger_(std::move(logger)) {
  try {
    kyr::PrivateFile::ensureDirectory(getDefaultURL(), kFolderMode);
  } catch (const std::exception& error) {
    logError(error.what());
  }
}

void FilePersistence::logError(const std::string& message) const {
  if (logger_) logger_->error(message);
}

bool FilePersistence::writeBytes(const std::string& bytes) const {
  try {
    kyr::PrivateFile::ensureDirectory(url_.parent_path(), kFolderMode);
    kyr::PrivateFile::writeAtomically(bytes, url_, kFileMode);
    return true;
  } catch (const std::exception& error) {
    logError(error.what());
    return false;
  }
}

std::optional<std::string> FilePersistence::readBytes() const {
  std::error_code error;
  if (!fs::exists(url_, error)) return std::nullopt;
  std::ifstream in(url_, std::ios::binary);
  std::ostringstream contents;
  if (in) contents << in.rdbuf();
  if (!in || in.bad() || contents.str().empty()) {
    logError(key_ + " failed to read data.");
    // An empty file never held a value: keep it apart like an undecodable one.
    if (in && contents.str().empty()) setAside();
    return std::nullopt;
  }
  return contents.str();
}

void FilePersistence::undecodable(const std::string& description) const {
  logError(key_ + " | error: " + description);
  setAside();
}

void FilePersistence::setAside() const {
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

fs::path FilePersistence::getDefaultURL() {
  auto& directory = dataDirectory();
  std::lock_guard guard(directory.lock);
  if (directory.override) return *directory.override;
  return homeFolder() / "Documents" / "quib-db";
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
    kyr::PrivateFile::ensureDirectory(root, kFolderMode);
  } catch (const std::exception&) {
    // The first handle and the first write report it.
  }
  return root;
}

}  // namespace quib
