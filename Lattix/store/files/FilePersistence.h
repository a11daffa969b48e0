// A handle on one state file of the memory node: a value stored whole, as a
// binary property list, at the data directory joined with its key ("table-
// <node id>", "documents/<shard>/<id>", …; a key may hold folders).
//
// Files are written private: folders 0700, files 0600, every write (the
// first creation included) to a temporary file beside the target that then
// replaces it in one step, so a reader never sees a half-written file.
// Nothing here throws: a failed write returns false and a failed read
// nothing, each with one error line on the handle's logger. A file that
// exists but does not decode is never left in place to be overwritten by a
// default: it is moved aside to "<name>.corrupt-<UTC time>", with an error
// line, and the caller learns from restoreWithStatus() that it must not
// treat the missing value as an empty store.
//
// A handle holds no open file and takes no lock; the owners of a file keep
// two writes of it from overlapping (PersistenceActor). The data directory
// is fixed once at start (configure) before any handle is made.
#pragma once

#include "platform/json/Errors.h"
#include "platform/plist/Plist.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace spdlog {
class logger;
}

namespace lattix {

enum class RestoreStatus {
  restored,  // the file held a value
  missing,   // there is no file: the value has never been saved
  unusable,  // the file could not be read or decoded (logged; moved aside when undecodable)
};

template <class T>
struct Restored {
  std::optional<T> value;
  RestoreStatus status = RestoreStatus::missing;
};

class FilePersistence {
 public:
  FilePersistence(std::string key, std::shared_ptr<spdlog::logger> logger);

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

  // The data directory: the configured one, else "lattix-db" in the user's
  // documents folder.
  static std::filesystem::path getDefaultURL();
  // Fixes the data directory (a leading "~" expanded; absent or empty
  // selects the default), creates it and sweeps abandoned saves older than
  // 600 seconds. Returns the directory.
  static std::filesystem::path configure(const std::optional<std::string>& dataDirectory);
  // Deletes top-level entries whose name contains ".sb-" (and does not
  // begin with "._") last modified longer ago than `olderThan`.
  static void removeAbandonedSaves(const std::filesystem::path& folder, std::chrono::seconds olderThan);

 private:
  bool writeBytes(const std::string& bytes) const;
  std::optional<std::string> readBytes();
  void undecodable(const std::string& description);
  // Moves the file to "<name>.corrupt-<UTC time>" so that no default
  // written later replaces it.
  void setAside();
  void logError(const std::string& message) const;

  std::string key_;
  std::filesystem::path url_;
  std::shared_ptr<spdlog::logger> logger_;
  bool hasRestored_ = false;
  RestoreStatus lastStatus_ = RestoreStatus::missing;
};

// A FilePersistence bound to the type it holds, for holders that take a
// state file with `restore()`, `write(const T&)` and `url()`.
template <class T>
class StateFile {
 public:
  explicit StateFile(FilePersistence file) : file_(std::move(file)) {}

  std::optional<T> restore() { return file_.restore<T>(); }
  Restored<T> restoreWithStatus() { return file_.restoreWithStatus<T>(); }
  bool write(const T& state) const { return file_.write(state); }
  void purge() const noexcept { file_.purge(); }
  const std::filesystem::path& url() const noexcept { return file_.url(); }
  const std::string& key() const noexcept { return file_.key(); }

 private:
  FilePersistence file_;
};

}  // namespace lattix
