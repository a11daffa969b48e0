// What every harness does with one input: hands it to a decoder and accepts
// the decoder's own error as an answer. Any other exception escapes and
// libFuzzer reports it as a crash, like a sanitizer finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kyr::fuzz {

inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Runs `decode`, swallowing exceptions of type Expected.
template <class Expected, class Decode>
void attempt(Decode&& decode) {
  try {
    decode();
  } catch (const Expected&) {
  }
}

}  // namespace kyr::fuzz
