// The safetensors reader over any bytes: each input is written to a scratch
// file of this process (the reader maps files) and loaded whole.
#include "Attempt.h"
#include "ScratchFile.h"

#include "array/Safetensors.h"

namespace {

const kyr::fuzz::ScratchFile scratch("tensors");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& file = scratch.holding(data, size);
  kyr::fuzz::attempt<nd::SafetensorsError>([&] {
    const auto contents = nd::loadArraysAndMetadata(file);
    for (const auto& [name, array] : contents.arrays) static_cast<void>(array.size());
  });
  return 0;
}
