// A UUID as the memory node names itself: 16 bytes, written in the
// standard 36-character form (8-4-4-4-12 hexadecimal digits) in upper case.
// Plain value over libuuid.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lattix {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // A new random (version 4) UUID.
  static Uuid random();
  // The standard 36-character form, either case; nothing for anything else.
  static std::optional<Uuid> parse(std::string_view text);
  std::string uppercased() const;

  friend bool operator==(const Uuid&, const Uuid&) = default;
};

}  // namespace lattix
