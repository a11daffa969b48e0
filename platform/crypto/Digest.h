// SHA-256 and HMAC-SHA256 over OpenSSL.
//
// Byte strings are spans of unsigned bytes; `bytesOf` views text as its
// UTF-8 bytes, so a key or label given as text needs no copy. Every function
// is pure and safe to call from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace platform::crypto {

using Digest256 = std::array<std::uint8_t, 32>;

// The bytes of `text`, as a view (no copy, no terminator).
inline std::span<const std::uint8_t> bytesOf(std::string_view text) noexcept {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The SHA-256 digest of `data`.
Digest256 sha256(std::span<const std::uint8_t> data);

// HMAC-SHA256 of `message` under `key` (any key length, empty included).
Digest256 hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);

// HMAC-SHA256 of the concatenation of `parts`, in order, under `key`: for
// a label followed by a message without copying them together.
Digest256 hmacSha256(std::span<const std::uint8_t> key,
                     std::initializer_list<std::span<const std::uint8_t>> parts);

// Whether `a` and `b` hold the same bytes. Spans of different lengths are
// unequal at once; for equal lengths the time taken does not depend on where
// the first difference lies.
bool constantTimeEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept;

}  // namespace platform::crypto
