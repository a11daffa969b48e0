// Prompt-cache files over any bytes: each input is written to a scratch
// safetensors file of this process and restored with its caches, metadata
// and model state.
#include "Attempt.h"
#include "ScratchFile.h"

#include "ZIZEZUderar/cache/KVCacheError.h"
#include "ZIZEZUderar/model/PromptCacheFile.h"
#include "array/Safetensors.h"

namespace {

const kyr::fuzz::ScratchFile scratch("cache");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& file = scratch.holding(data, size);
  try {
    zizezuderar::loadPromptCacheSnapshot(file);
  } catch (const zizezuderar::KVCacheError&) {
  } catch (const nd::SafetensorsError&) {
  } catch (const zizezuderar::LMOutput::State::SerializationError&) {
  }
  return 0;
}
