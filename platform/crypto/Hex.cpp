#include "platform/crypto/Hex.h"

#include <algorithm>

namespace platform::crypto {

bool isHexText(std::string_view text) noexcept { return std::all_of(text.begin(), text.end(), isHexDigit); }

void appendHex(std::string& out, std::uint8_t byte, HexCase letters) {
  const char* digits = letters == HexCase::upper ? "0123456789ABCDEF" : "0123456789abcdef";
  out += digits[byte >> 4];
  out += digits[byte & 0x0f];
}

std::string hexEncode(std::span<const std::uint8_t> bytes, HexCase letters) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) appendHex(text, byte, letters);
  return text;
}

std::string hexEncode(std::string_view bytes, HexCase letters) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char byte : bytes) appendHex(text, static_cast<std::uint8_t>(byte), letters);
  return text;
}

std::optional<std::vector<std::uint8_t>> hexDecode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hexDigitValue(text[i]);
    const int low = hexDigitValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return bytes;
}

}  // namespace platform::crypto
