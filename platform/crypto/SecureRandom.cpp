#include "platform/crypto/SecureRandom.h"

#include <openssl/rand.h>

#include <climits>
#include <cstdlib>

namespace platform::crypto {
namespace {

void fill(std::uint8_t* data, std::size_t count) {
  while (count > 0) {
    const std::size_t chunk = count > INT_MAX ? INT_MAX : count;
    if (RAND_bytes(data, static_cast<int>(chunk)) != 1) std::abort();
    data += chunk;
    count -= chunk;
  }
}

}  // namespace

std::vector<std::uint8_t> secureRandomBytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  fill(bytes.data(), count);
  return bytes;
}

std::uint32_t secureRandomUInt32() {
  std::uint8_t bytes[4];
  fill(bytes, sizeof bytes);
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

}  // namespace platform::crypto
