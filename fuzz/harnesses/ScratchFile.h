// A file of this process that a harness writes each input to, for decoders
// that read from a path (the safetensors reader maps its file, the picture
// decoders read theirs); removed when the process ends.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace kyr::fuzz {

class ScratchFile {
 public:
  // `name` tells the harnesses' files apart: "<tmp>/kyr-fuzz-<name>-<pid><extension>".
  explicit ScratchFile(const std::string& name, const std::string& extension = ".safetensors")
      : path_(std::filesystem::temp_directory_path() /
              ("kyr-fuzz-" + name + "-" + std::to_string(::getpid()) + extension)) {}
  ~ScratchFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Replaces the file's bytes with the input's and returns its path.
  const std::filesystem::path& holding(const std::uint8_t* data, std::size_t size) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path_;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace kyr::fuzz
