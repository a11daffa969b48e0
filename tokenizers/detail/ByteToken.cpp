#include "tokenizers/detail/ByteToken.h"

#include "platform/crypto/Hex.h"

namespace tokenizers::detail {

std::string byteToken(unsigned char byte) {
  std::string token = "<0x";
  platform::crypto::appendHex(token, byte, platform::crypto::HexCase::upper);
  token.push_back('>');
  return token;
}

std::optional<unsigned char> byteOfToken(std::string_view token) {
  if (token.size() != 6 || !token.starts_with("<0x") || token[5] != '>') return std::nullopt;
  const int high = platform::crypto::hexDigitValue(token[3]);
  const int low = platform::crypto::hexDigitValue(token[4]);
  if (high < 0 || low < 0) return std::nullopt;
  return static_cast<unsigned char>(high * 16 + low);
}

}  // namespace tokenizers::detail
