#include "platform/ids/Uuid.h"

#include "platform/crypto/Hex.h"
#include "platform/crypto/SecureRandom.h"

#include <algorithm>

namespace platform::ids {
namespace {

constexpr std::array<std::size_t, 4> kHyphens{8, 13, 18, 23};

}  // namespace

Uuid Uuid::random() {
  const std::vector<std::uint8_t> random = platform::crypto::secureRandomBytes(16);
  Bytes bytes{};
  std::copy(random.begin(), random.end(), bytes.begin());
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  Bytes bytes{};
  std::size_t byte = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (std::find(kHyphens.begin(), kHyphens.end(), i) != kHyphens.end()) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    const int high = platform::crypto::hexDigitValue(text[i]);
    const int low = platform::crypto::hexDigitValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[byte++] = static_cast<std::uint8_t>(high << 4 | low);
    i += 2;
  }
  return Uuid(bytes);
}

std::string Uuid::text() const {
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    platform::crypto::appendHex(text, bytes_[i], platform::crypto::HexCase::upper);
  }
  return text;
}

}  // namespace platform::ids
