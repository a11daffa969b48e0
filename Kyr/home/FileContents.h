// Reading a small file of the stack home whole, and removing a file that a
// reader judged stale without deleting one that was renewed meanwhile.
#pragma once

#include "Kyr/home/PrivateFile.h"

#include <filesystem>
#include <optional>
#include <string>

namespace kyr {

// The file's bytes, or nothing when it cannot be opened or read (missing,
// a folder, no permission). Links are followed. Safe from any thread.
std::optional<std::string> readFileContents(const std::filesystem::path& path);

// A file's bytes with the change stamp of the very file they were read from.
struct FileSnapshot {
  std::string bytes;
  FileIdentity identity;
};

// As readFileContents, with the stamp taken from the open descriptor.
std::optional<FileSnapshot> readFileSnapshot(const std::filesystem::path& path);

// Removes `path` only while it is still the file `identity` describes: a
// file that another process replaced (renewed) or rewrote since it was read
// stays. Never fails; a missing file is left missing.
void removeIfUnchanged(const std::filesystem::path& path, const FileIdentity& identity) noexcept;

}  // namespace kyr
