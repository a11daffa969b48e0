// A handle on one state file of a service: a value stored whole, as a binary
// property list, at a data directory joined with its key ("registry",
// "documents/<shard>/<id>", …; a key may hold folders).
//
// Files are written private: folders 0700, files 0600, every write (the
// first creation included) to a temporary file beside the target that then
// replaces it in one step, so a reader never sees a half-written file.
// Nothing here throws: a failed write returns false and a failed read
// nothing, each with one error line on the handle's logger. A file that
// exists but is empty or does not decode is never left in place to be
// overwritten by a default: it is moved aside to "<name>.corrupt-<UTC time>",
// with an error line, and restoreWithStatus() tells the caller that the
// missing value must not be taken for an empty store.
//
// A handle holds no open file and takes no lock; the owners of a file keep
// two writes of it from overlapping. Both services keep their state files
// through this one handle, each under its own data directory.
#pragma once

#include "platform/json/Errors.h"
#include "platform/plist/Plist.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace spdlog {
class logger;
}

namespace kyr {

enum class RestoreStatus {
  restored,  // the file held a value
  missing,   // there is no file: the value has never been saved
  unusable,  // the file could not be read or decoded (logged; moved aside when empty or undecodable)
};

template <class T>
struct Restored {
  std::optional<T> value;
  RestoreStatus status = RestoreStatus::missing;
};

class PrivateStateFile {
 public:
  PrivateStateFile(std::string key, const std::filesystem::path& directory, std::shared_ptr<spdlog::logger> logger);

  const std::string& key() const noexcept { return key_; }
  const std::filesystem::path& url() const noexcept { return url_; }
  // Whether a restore has read non-empty bytes from the file.
  bool hasRestored() const noexcept { return hasRestored_; }

  // Encodes and writes `state`; true when the file now holds it.
  template <class T>
  bool write(const T& state) const {
    std::string bytes;
    try {
      bytes = platform::plist::encode(state);
    } catch (const std::exception& error) {
      logError(error.what());
      return false;
    }
    return writeBytes(bytes);
  }

  template <class T>
  std::optional<T> restore() {
    return restoreWithStatus<T>().value;
  }

  template <class T>
  Restored<T> restoreWithStatus() {
    auto bytes = readBytes();
    if (!bytes) return {std::nullopt, lastStatus_};
    try {
      return {platform::plist::decode<T>(*bytes), RestoreStatus::restored};
    } catch (const platform::json::DecodeError& error) {
      undecodable(error.what());
      return {std::nullopt, RestoreStatus::unusable};
    }
  }

  // Deletes the file; every failure (a missing file included) is ignored.
  void purge() const noexcept;

 protected:
  void logError(const std::string& message) const;

 private:
  bool writeBytes(const std::string& bytes) const;
  std::optional<std::string> readBytes();
  void undecodable(const std::string& description);
  // Moves the file to "<name>.corrupt-<UTC time>" so that no default
  // written later replaces it.
  void setAside();

  std::string key_;
  std::filesystem::path url_;
  std::shared_ptr<spdlog::logger> logger_;
  bool hasRestored_ = false;
  RestoreStatus lastStatus_ = RestoreStatus::missing;
};

}  // namespace kyr
