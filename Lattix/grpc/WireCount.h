// Counts on the wire: the lattix.v1 messages carry most counts as 32-bit
// integers, while the store counts in 64 bits. A count too large for the
// message reads as the largest 32-bit value rather than wrapping around.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace lattix {

// `count` saturated to the 32-bit range.
constexpr std::int32_t wireCount(std::int64_t count) noexcept {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(count, std::numeric_limits<std::int32_t>::min(),
                                                             std::numeric_limits<std::int32_t>::max()));
}

}  // namespace lattix
