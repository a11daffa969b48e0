#include "tokenizers/chat/Integers.h"

#include "tokenizers/Error.h"

#include <cmath>
#include <limits>
#include <string>

namespace tokenizers::chat {
namespace {

[[noreturn]] void overflow(const char* operation) {
  throw TokenizerError(std::string("Chat template error: the integer result of `") + operation +
                       "` does not fit in 64 bits");
}

}  // namespace

std::int64_t checkedAdd(std::int64_t a, std::int64_t b) {
  std::int64_t result = 0;
  if (__builtin_add_overflow(a, b, &result)) overflow("+");
  return result;
}

std::int64_t checkedSubtract(std::int64_t a, std::int64_t b) {
  std::int64_t result = 0;
  if (__builtin_sub_overflow(a, b, &result)) overflow("-");
  return result;
}

std::int64_t checkedMultiply(std::int64_t a, std::int64_t b) {
  std::int64_t result = 0;
  if (__builtin_mul_overflow(a, b, &result)) overflow("*");
  return result;
}

std::int64_t checkedNegate(std::int64_t a) {
  std::int64_t result = 0;
  if (__builtin_sub_overflow(std::int64_t{0}, a, &result)) overflow("-");
  return result;
}

std::int64_t checkedPower(std::int64_t base, std::int64_t exponent) {
  std::int64_t result = 1;
  while (exponent > 0) {
    if (exponent & 1) {
      if (__builtin_mul_overflow(result, base, &result)) overflow("**");
    }
    exponent >>= 1;
    if (exponent > 0 && __builtin_mul_overflow(base, base, &base)) overflow("**");
  }
  return result;
}

std::int64_t flooredDivide(std::int64_t a, std::int64_t b) {
  if (b == -1) {
    if (a == std::numeric_limits<std::int64_t>::min()) overflow("//");
    return -a;
  }
  std::int64_t quotient = a / b;
  if (a % b != 0 && ((a < 0) != (b < 0))) --quotient;
  return quotient;
}

std::int64_t flooredRemainder(std::int64_t a, std::int64_t b) {
  if (b == -1) return 0;
  std::int64_t remainder = a % b;
  if (remainder != 0 && ((remainder < 0) != (b < 0))) remainder += b;
  return remainder;
}

std::int64_t truncatedInteger(double value) {
  if (std::isnan(value)) throw TokenizerError("Chat template error: cannot convert NaN to an integer");
  const double whole = std::trunc(value);
  if (!(whole >= -9.223372036854775808e18 && whole < 9.223372036854775808e18)) {
    throw TokenizerError("Chat template error: the number " + std::to_string(value) +
                         " does not fit in a 64-bit integer");
  }
  return static_cast<std::int64_t>(whole);
}

}  // namespace tokenizers::chat
