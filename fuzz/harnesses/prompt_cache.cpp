// Prompt-cache files over any bytes: each input is written to a scratch
// safetensors file of this process and restored with its caches, metadata
// and model state.
#include "Attempt.h"

#include "ZIZEZUderar/cache/KVCacheError.h"
#include "ZIZEZUderar/model/PromptCacheFile.h"
#include "array/Safetensors.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

const std::filesystem::path& scratchFile() {
  static const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                            ("kyr-fuzz-cache-" + std::to_string(::getpid()) + ".safetensors");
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
  try {
    zizezuderar::loadPromptCacheSnapshot(scratchFile());
  } catch (const zizezuderar::KVCacheError&) {
  } catch (const nd::SafetensorsError&) {
  } catch (const zizezuderar::LMOutput::State::SerializationError&) {
  }
  return 0;
}
