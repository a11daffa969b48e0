#include "Kyr/home/PrivateStateFile.h"

#include "Kyr/home/PrivateFile.h"
#include "platform/time/Timestamp.h"

#include <spdlog/spdlog.h>

#include <fstream>
#include <sstream>

namespace kyr {
namespace fs = std::filesystem;
namespace {

constexpr std::uint16_t kFolderMode = 0700;
constexpr std::uint16_t kFileMode = 0600;

// "20260131T091500Z": sorts by time and is safe in a file name.
std::string compactUtcNow() {
  std::string iso = platform::time::formatISO8601(std::chrono::system_clock::now());
  std::erase(iso, '-');
  std::erase(iso, ':');
  return iso;
}

}  // namespace

PrivateStateFile::PrivateStateFile(std::string key, const fs::path& directory, std::shared_ptr<spdlog::logger> logger)
    : key_(std::move(key)), url_(directory / key_), logger_(std::move(logger)) {}

void PrivateStateFile::logError(const std::string& message) const {
  if (logger_) logger_->error(message);
}

bool PrivateStateFile::writeBytes(const std::string& bytes) const {
  try {
    PrivateFile::ensureDirectory(url_.parent_path(), kFolderMode);
  } catch (const std::exception& error) {
    logError(error.what());
    return false;
  }
  try {
    PrivateFile::writeAtomically(bytes, url_, kFileMode);
    return true;
  } catch (const std::exception& error) {
    logError(PrivateFile::exists(url_) ? std::string(error.what()) : key_ + ": could not create the file");
    return false;
  }
}

std::optional<std::string> PrivateStateFile::readBytes() {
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

void PrivateStateFile::undecodable(const std::string& description) {
  logError(key_ + " | error: " + description);
  setAside();
}

void PrivateStateFile::setAside() {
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

void PrivateStateFile::purge() const noexcept {
  std::error_code ignored;
  fs::remove(url_, ignored);
}

}  // namespace kyr
