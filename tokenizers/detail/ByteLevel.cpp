#include "tokenizers/detail/ByteLevel.h"

#include "tokenizers/detail/Unicode.h"

namespace tokenizers::detail {
namespace {

bool printsAsItself(int byte) {
  return (byte >= '!' && byte <= '~') || (byte >= 0xA1 && byte <= 0xAC) || (byte >= 0xAE && byte <= 0xFF);
}

struct Tables {
  std::array<std::string, 256> spelling;
  std::array<int, 512> byteOf{};
  Tables() {
    byteOf.fill(-1);
    int next = 256;
    for (int byte = 0; byte < 256; ++byte) {
      const int c = printsAsItself(byte) ? byte : next++;
      spelling[static_cast<std::size_t>(byte)] = toUtf8(static_cast<char32_t>(c));
      byteOf[static_cast<std::size_t>(c)] = byte;
    }
  }
};

const Tables& tables() {
  static const Tables instance;
  return instance;
}

}  // namespace

const std::array<std::string, 256>& byteLevelAlphabet() { return tables().spelling; }

std::optional<unsigned char> byteOfAlphabetCharacter(char32_t c) {
  if (c >= 512) return std::nullopt;
  const int byte = tables().byteOf[c];
  if (byte < 0) return std::nullopt;
  return static_cast<unsigned char>(byte);
}

}  // namespace tokenizers::detail
