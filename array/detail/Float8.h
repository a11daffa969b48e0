// Decoding and encoding of the 8-bit float formats (e4m3 without infinities,
// e5m2, and the exponent-only e8m0 used for block scales).
#pragma once

#include <array>
#include <cstdint>

#include "array/Dtype.h"

namespace nd::detail {

/// The value of every byte in the format (NaN for the format's NaN codes).
const std::array<float, 256>& float8Values(Dtype format);
/// The nearest representable byte, ties to the even code; out-of-range
/// finite values saturate to the largest finite value.
std::uint8_t encodeFloat8(float value, Dtype format);

}  // namespace nd::detail
