#include "Kyr/trust/StackSecret.h"

#include "platform/crypto/SecureRandom.h"

namespace kyr {
namespace {

int hexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string StackSecret::hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 0x0f];
  }
  return text;
}

std::optional<std::vector<std::uint8_t>> StackSecret::hexBytes(std::string_view text) {
  if (text.empty() || text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hexValue(text[i]);
    const int low = hexValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return bytes;
}

std::string StackSecret::randomHex(std::size_t count) { return hex(platform::crypto::secureRandomBytes(count)); }

std::string StackSecret::generate() { return randomHex(32); }

bool StackSecret::isWellFormedSecret(std::string_view text) noexcept {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (hexValue(c) < 0) return false;
  }
  return true;
}

}  // namespace kyr
