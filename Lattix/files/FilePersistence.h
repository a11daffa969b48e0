// A handle on one state file of the memory node ("table-<node id>",
// "documents/<shard>/<id>", …) under the node's data directory: the stack's
// private state file (kyr::PrivateStateFile: a whole value as a binary
// property list, written private and atomically, an unreadable file moved
// aside), with the data directory fixed once at start (configure) before
// any handle is made.
//
// A handle holds no open file and takes no lock; the owners of a file keep
// two writes of it from overlapping (PersistenceActor).
#pragma once

#include "Kyr/home/PrivateStateFile.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace lattix {

using kyr::RestoreStatus;
using kyr::Restored;

class FilePersistence : public kyr::PrivateStateFile {
 public:
  FilePersistence(std::string key, std::shared_ptr<spdlog::logger> logger);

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
