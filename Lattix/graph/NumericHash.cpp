#include "Lattix/graph/NumericHash.h"

#include "platform/crypto/Digest.h"

#include <charconv>

namespace lattix {

std::string computeNumericHash(std::string_view text) {
  const auto digest = platform::crypto::sha256(platform::crypto::bytesOf(text));
  std::string result;
  result.reserve(96);
  for (const auto byte : digest) {
    if (byte < 10) result.push_back('0');
    char digits[3];
    const auto end = std::to_chars(digits, digits + 3, static_cast<unsigned>(byte)).ptr;
    result.append(digits, end);
  }
  return result;
}

}  // namespace lattix
