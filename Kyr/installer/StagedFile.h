// A copy of a file staged beside its target, to be renamed over it.
//
// The staged file is named "." + target name + "." + pid + "." + a random
// 32-bit number + ".tmp" in the target's folder and gets `mode` exactly.
// commit() renames it over the target atomically; a staged file that is
// never committed (or whose rename fails) is removed when the object goes.
// One object per file; not shared between threads.
#pragma once

#include <cstdint>
#include <filesystem>

namespace kyr {

class StagedFile {
 public:
  // Copies the bytes readable through `sourceFd` (from its current offset).
  // Throws KyrInstallError copyFailed.
  StagedFile(int sourceFd, const std::filesystem::path& target, std::uint16_t mode);
  // Copies the file at `source` (links followed).
  StagedFile(const std::filesystem::path& source, const std::filesystem::path& target, std::uint16_t mode);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;

  const std::filesystem::path& staged() const noexcept { return staged_; }
  // Renames the staged file over the target. Throws copyFailed "rename: …".
  void commit();

 private:
  void copyFrom(int sourceFd, std::uint16_t mode);

  std::filesystem::path target_;
  std::filesystem::path staged_;
  bool pending_ = false;
};

}  // namespace kyr
