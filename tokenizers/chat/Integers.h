// Integer arithmetic of chat templates on 64-bit integers. The template
// language's integers have no bound; results that do not fit in 64 bits are
// refused with a TokenizerError rather than wrapped or approximated.
#pragma once

#include <cstdint>

namespace tokenizers::chat {

std::int64_t checkedAdd(std::int64_t a, std::int64_t b);
std::int64_t checkedSubtract(std::int64_t a, std::int64_t b);
std::int64_t checkedMultiply(std::int64_t a, std::int64_t b);
std::int64_t checkedNegate(std::int64_t a);
// `base` ** `exponent` for exponent >= 0.
std::int64_t checkedPower(std::int64_t base, std::int64_t exponent);
// Division rounding towards negative infinity, and the remainder that goes
// with it (its sign is the divisor's); `b` is not zero.
std::int64_t flooredDivide(std::int64_t a, std::int64_t b);
std::int64_t flooredRemainder(std::int64_t a, std::int64_t b);
// The whole part of `value` (rounded towards zero); refuses NaN, infinities
// and values out of range.
std::int64_t truncatedInteger(double value);

}  // namespace tokenizers::chat
