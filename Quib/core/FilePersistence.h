// One state file of the chat service ("registry", "orlanza/registry",
// "documents/<id>", …) under the service's data directory: the stack's
// private state file (kyr::PrivateStateFile: a whole value as a binary
// property list, written private and atomically, an unreadable file moved
// aside when it is read, so the next save never destroys it).
//
// A handle holds no open file and takes no lock; the owners of a file keep
// two writes of it from overlapping (PersistenceActor). The data directory
// is a process-wide setting fixed once at start (configure), before any
// handle is made; a handle keeps the path it was made with.
#pragma once

#include "Kyr/home/PrivateStateFile.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quib {

class FilePersistence : public kyr::PrivateStateFile {
 public:
  // Creates the data directory (not the key's own folders) when missing; a
  // failure is logged and the handle made all the same.
  FilePersistence(std::string key, std::shared_ptr<spdlog::logger> logger);

  // The data directory: the configured one, else "quib-db" in the user's
  // Documents folder.
  static std::filesystem::path getDefaultURL();
  // Fixes the data directory (a leading "~" expanded; absent or empty
  // selects the default), creates it private when missing and returns it.
  static std::filesystem::path configure(const std::optional<std::string>& dataDirectory);
};

}  // namespace quib
