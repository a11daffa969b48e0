// The formats of the stack's secrets and the hexadecimal text used
// throughout the stack.
//
// A secret is 64 hexadecimal digits; generated ones are the lower-case hex
// of 32 random bytes. Hex text is two digits per byte, high nibble first,
// written with "0123456789abcdef"; readers accept A-F too. All functions are
// free of shared state and safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kyr {

struct StackSecret {
  StackSecret() = delete;

  // `bytes` as lower-case hex; empty for no bytes.
  static std::string hex(std::span<const std::uint8_t> bytes);

  // The bytes that hex text stands for; nothing for empty text, an odd
  // length, or any character that is not a hex digit of either case.
  static std::optional<std::vector<std::uint8_t>> hexBytes(std::string_view text);

  // `count` bytes from the system's secure random source, as lower-case hex
  // (2 * count digits).
  static std::string randomHex(std::size_t count);

  // A new secret: the random hex of 32 bytes.
  static std::string generate();

  // True when `text` is exactly 64 hex digits of either case (no trimming).
  static bool isWellFormedSecret(std::string_view text) noexcept;
};

}  // namespace kyr
