// The SHA-256 of a file as 64 lower-case hex digits, read in chunks of at
// most 1 MiB so that files of any size hash in constant memory. Stateless.
#pragma once

#include <filesystem>
#include <string>

namespace kyr {

struct FileDigest {
  FileDigest() = delete;

  // Throws PrivateFileError io "open: …" or "read: …"; no partial digest.
  static std::string sha256(const std::filesystem::path& file);
  // The same over the bytes read through `fd` from its current offset.
  static std::string sha256(int fd, const std::filesystem::path& nameForErrors);
};

}  // namespace kyr
