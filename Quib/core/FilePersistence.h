// One state file of the chat service: a value stored whole, as a binary
// property list, at the data directory joined with its state key
// ("registry", "orlanza/registry", "documents/<id>", …; a key may hold
// folders).
//
// Files are private: folders 0700, files 0600, and every write (the first
// creation included) goes to a temporary file beside the target that then
// replaces it in one step, so a reader never sees a half-written file.
// Nothing here throws: a failed write returns false and a failed read
// nothing, each with one error line on the handle's logger. A file that
// exists but does not decode is moved aside to "<name>.corrupt-<UTC time>"
// when it is read, so the next save never destroys it.
//
// A handle holds no open file and takes no lock; the owners of a file keep
// two writes of it from overlapping (PersistenceActor). The data directory
// is a process-wide setting fixed once at start (configure), before any
// handle is made; a handle keeps the path it was made with.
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

namespace quib {

class FilePersistence {
 public:
  // Creates the data directory (not the key's own folders) when missing; a
  // failure is logged and the handle made all the same.
  FilePersistence(std::string key, std::shared_ptr<spdlog::logger> logger);

  const std::string& key() const noexcept { return key_; }
  const std::filesystem::path& url() const noexcept { return url_; }

  // The stored value, or nothing when the file is missing (no log line),
  // unreadable or empty ("<key> failed to read data.") or undecodable
  // ("<key> | error: <description>", then moved aside).
  template <class T>
  std::optional<T> restore() const {
    auto bytes = readBytes();
    if (!bytes) return std::nullopt;
    try {
      return platform::plist::decode<T>(*bytes);
    } catch (const platform::json::DecodeError& error) {
      undecodable(error.what());
      return std::nullopt;
    }
  }

  // Encodes and writes `state`; true when the file now holds it.
  template <class T>
  bool save(const T& state) const {
    std::string bytes;
    try {
      bytes = platform::plist::encode(state);
    } catch (const std::exception& error) {
      logError(error.what());
      return false;
    }
    return writeBytes(bytes);
  }

  // The data directory: the configured one, else "quib-db" in the user's
  // Documents folder.
  static std::filesystem::path getDefaultURL();
  // Fixes the data directory (a leading "~" expanded; absent or empty
  // selects the default), creates it private when missing and returns it.
  static std::filesystem::path configure(const std::optional<std::string>& dataDirectory);

 private:
  bool writeBytes(const std::string& bytes) const;
  std::optional<std::string> readBytes() const;
  void undecodable(const std::string& description) const;
  void setAside() const;
  void logError(const std::string& message) const;

  std::string key_;
  std::filesystem::path url_;
  std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace quib
