// The safetensors reader over any bytes: each input is written to a scratch
// file of this process (the reader maps files) and loaded whole.
#include "Attempt.h"

#include "array/Safetensors.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

const std::filesystem::path& scratchFile() {
  static const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                            ("kyr-fuzz-" + std::to_string(::getpid()) + ".safetensors");
  return path;
}

struct RemoveAtExit {
  ~RemoveAtExit() {
    std::error_code ignored;
    std::filesystem::remove(scratchFile(), ignored);
  }
} removeAtExit;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(scratchFile(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  kyr::fuzz::attempt<nd::SafetensorsError>([] {
    const auto contents = nd::loadArraysAndMetadata(scratchFile());
    for (const auto& [name, array] : contents.arrays) static_cast<void>(array.size());
  });
  return 0;
}
