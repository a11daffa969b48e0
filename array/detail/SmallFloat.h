// Decoding and encoding of the float formats narrower than 16 bits: the
// 8-bit e4m3 (without infinities), e5m2 and exponent-only e8m0 used for block
// scales, and the 6-bit e2m3 and e3m2 and 4-bit e2m1 of microscaled blocks,
// which have neither infinities nor NaN. Every format is held one code per
// byte; a narrower code sits in the low bits, its top bit the sign.
#pragma once

#include <array>
#include <cstdint>

#include "array/Dtype.h"

namespace nd::detail {

/// The value of every code in the format (NaN for the format's NaN codes).
/// Bytes wider than a narrow format's code read as their low bits.
const std::array<float, 256>& smallFloatValues(Dtype format);
/// The nearest code, ties to the even code; out-of-range finite values and
/// infinities saturate to the largest finite magnitude. NaN becomes the
/// format's NaN, or the largest positive value in formats without one.
std::uint8_t encodeSmallFloat(float value, Dtype format);

}  // namespace nd::detail
