// 128-bit UUIDs (node ids, correlation ids, request ids), written as
// canonical text: 8-4-4-4-12 hexadecimal digits joined by hyphens, upper case.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform::ids {

// Immutable value. Ids compare by their 16 bytes in sequence, which is also
// the order of their canonical texts.
class Uuid {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  constexpr Uuid() = default;
  explicit constexpr Uuid(const Bytes& bytes) : bytes_(bytes) {}

  // A fresh random (version 4) id from the secure random source.
  static Uuid random();

  // Reads canonical text: exactly 36 characters, hyphens at 8, 13, 18 and 23,
  // hexadecimal digits of either case elsewhere. Anything else gives nothing.
  static std::optional<Uuid> parse(std::string_view text);

  // Canonical upper-case text, 36 characters.
  std::string text() const;

  const Bytes& bytes() const noexcept { return bytes_; }

  friend constexpr bool operator==(const Uuid&, const Uuid&) = default;
  friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;

 private:
  Bytes bytes_{};
};

}  // namespace platform::ids

template <>
struct std::hash<platform::ids::Uuid> {
  std::size_t operator()(const platform::ids::Uuid& id) const noexcept {
    std::size_t value = 0;
    for (std::uint8_t byte : id.bytes()) value = value * 131 + byte;
    return value;
  }
};
