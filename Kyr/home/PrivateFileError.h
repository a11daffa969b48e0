// The failures of the private-file rules (PrivateFile, FileLock).
//
// Every case carries the standardised path it concerns (PrivateFile::path),
// and what() is the complete message: the path first, then the reason.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kyr {

class PrivateFileError : public std::runtime_error {
 public:
  enum class Kind {
    notOwned,       // the file or directory belongs to another user
    tooOpen,        // group or others hold some permission bit
    notADirectory,  // a directory was expected
    io,             // a system call failed, or a private file is missing
  };

  static PrivateFileError notOwned(std::string path);
  static PrivateFileError tooOpen(std::string path, std::uint16_t mode);
  static PrivateFileError notADirectory(std::string path);
  // `message` is "missing" or a call name and the system's error text,
  // e.g. "rename: No such file or directory".
  static PrivateFileError io(std::string path, std::string message);

  Kind kind() const noexcept { return kind_; }
  const std::string& path() const noexcept { return path_; }
  // The permission bits found, for tooOpen; 0 otherwise.
  std::uint16_t mode() const noexcept { return mode_; }
  // The io case's message; empty otherwise.
  const std::string& message() const noexcept { return message_; }

  // Equal when case and payloads are equal.
  friend bool operator==(const PrivateFileError& a, const PrivateFileError& b) noexcept {
    return a.kind_ == b.kind_ && a.path_ == b.path_ && a.mode_ == b.mode_ && a.message_ == b.message_;
  }

 private:
  PrivateFileError(Kind kind, std::string path, std::uint16_t mode, std::string message,
                   const std::string& description);

  Kind kind_;
  std::string path_;
  std::uint16_t mode_;
  std::string message_;
};

}  // namespace kyr
