// Hexadecimal text of bytes, as the stack writes it everywhere: two digits per
// byte, high nibble first. Writers use lower-case digits unless asked for
// upper case (percent escapes, byte tokens, canonical UUIDs); readers accept
// digits of either case and nothing else. Free functions without shared
// state, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::crypto {

enum class HexCase { lower, upper };

// The value of one hex digit of either case, or -1 for any other character.
constexpr int hexDigitValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr bool isHexDigit(char c) noexcept { return hexDigitValue(c) >= 0; }

// True when every character of `text` is a hex digit of either case; true for
// empty text.
bool isHexText(std::string_view text) noexcept;

// Appends the two digits of `byte` to `out`.
void appendHex(std::string& out, std::uint8_t byte, HexCase letters = HexCase::lower);

// `bytes` as hex text; empty for no bytes.
std::string hexEncode(std::span<const std::uint8_t> bytes, HexCase letters = HexCase::lower);
std::string hexEncode(std::string_view bytes, HexCase letters = HexCase::lower);

// The bytes that hex text stands for (empty for empty text); nothing for an
// odd length or any character that is not a hex digit of either case.
std::optional<std::vector<std::uint8_t>> hexDecode(std::string_view text);

}  // namespace platform::crypto
