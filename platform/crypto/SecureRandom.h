// Bytes from the operating system's cryptographically secure random source
// (OpenSSL's RAND_bytes, seeded by the kernel). Safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::crypto {

// `count` random bytes. The source failing is treated as fatal: the process
// aborts rather than hand out predictable bytes.
std::vector<std::uint8_t> secureRandomBytes(std::size_t count);

// A random unsigned 32-bit number from the same source.
std::uint32_t secureRandomUInt32();

}  // namespace platform::crypto
