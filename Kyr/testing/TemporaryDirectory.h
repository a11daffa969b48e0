// A fresh directory per test, removed with everything in it afterwards, and
// small helpers to read and write whole files in it.
//
// Errors: the constructor throws std::runtime_error when the system cannot
// create the directory. Removal errors are ignored: the test is over.
#pragma once

#include <filesystem>
#include <string>

namespace kyr::testing {

class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The whole file, or "" when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// Replaces the file's bytes; throws std::runtime_error when it cannot.
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// The permission bits of `path` (links not followed); 0xFFFF when absent.
unsigned modeOf(const std::filesystem::path& path);

}  // namespace kyr::testing
