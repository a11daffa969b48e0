// Byte-fallback tokens: a byte that no vocabulary entry covers is spelled
// "<0xHH>" with two upper-case hex digits, and read back from that spelling.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tokenizers::detail {

// "<0xHH>" for `byte`.
std::string byteToken(unsigned char byte);

// The byte a "<0xHH>" token stands for (digits of either case); nothing for
// any other token.
std::optional<unsigned char> byteOfToken(std::string_view token);

}  // namespace tokenizers::detail
