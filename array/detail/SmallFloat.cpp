#include "array/detail/SmallFloat.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace nd::detail {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Sign, exponent and mantissa fields of an IEEE-like format with the given
// widths and bias, with subnormals; special codes are the callers' concern.
float decodeFields(unsigned code, int exponentBits, int mantissaBits, int bias) {
  const unsigned mantissa = code & ((1u << mantissaBits) - 1);
  const int exponent = int((code >> mantissaBits) & ((1u << exponentBits) - 1));
  const bool negative = (code >> (exponentBits + mantissaBits)) & 1;
  const float fraction = float(mantissa) / float(1u << mantissaBits);
  const float magnitude = exponent == 0 ? std::ldexp(fraction, 1 - bias) : std::ldexp(1.0f + fraction, exponent - bias);
  return negative ? -magnitude : magnitude;
}

float decode(unsigned code, Dtype format) {
  switch (format) {
    case Dtype::float8e4m3: return (code & 0x7F) == 0x7F ? nan : decodeFields(code, 4, 3, 7);
    case Dtype::float8e5m2:
      if ((code & 0x7C) == 0x7C)
        return (code & 0x3) ? nan : (code & 0x80 ? -1.0f : 1.0f) * std::numeric_limits<float>::infinity();
      return decodeFields(code, 5, 2, 15);
    case Dtype::float8e8m0: return code == 0xFF ? nan : std::ldexp(1.0f, int(code) - 127);
    case Dtype::float6e2m3: return decodeFields(code & 0x3F, 2, 3, 1);
    case Dtype::float6e3m2: return decodeFields(code & 0x3F, 3, 2, 3);
    case Dtype::float4e2m1: return decodeFields(code & 0xF, 2, 1, 1);
    default: throw std::invalid_argument("not a small float type");
  }
}

std::array<float, 256> makeTable(Dtype format) {
  std::array<float, 256> table{};
  for (unsigned code = 0; code < 256; ++code) table[code] = decode(code, format);
  return table;
}

// Finite non-negative values with their codes, ascending, and the bit that
// makes a code negative (none for e8m0).
struct Ladder {
  std::vector<std::pair<float, std::uint8_t>> steps;
  std::uint8_t signBit;
};

Ladder makeLadder(Dtype format) {
  const unsigned codes = 1u << bitWidth(format);
  const auto& table = smallFloatValues(format);
  Ladder ladder{{}, format == Dtype::float8e8m0 ? std::uint8_t(0) : std::uint8_t(codes >> 1)};
  for (unsigned code = 0; code < codes; ++code) {
    const float v = table[code];
    if (std::isfinite(v) && !std::signbit(v)) ladder.steps.emplace_back(v, std::uint8_t(code));
  }
  std::sort(ladder.steps.begin(), ladder.steps.end());
  return ladder;
}

const Ladder& ladderOf(Dtype format) {
  static const Ladder e4m3 = makeLadder(Dtype::float8e4m3);
  static const Ladder e5m2 = makeLadder(Dtype::float8e5m2);
  static const Ladder e8m0 = makeLadder(Dtype::float8e8m0);
  static const Ladder e2m3 = makeLadder(Dtype::float6e2m3);
  static const Ladder e3m2 = makeLadder(Dtype::float6e3m2);
  static const Ladder e2m1 = makeLadder(Dtype::float4e2m1);
  switch (format) {
    case Dtype::float8e4m3: return e4m3;
    case Dtype::float8e5m2: return e5m2;
    case Dtype::float8e8m0: return e8m0;
    case Dtype::float6e2m3: return e2m3;
    case Dtype::float6e3m2: return e3m2;
    case Dtype::float4e2m1: return e2m1;
    default: throw std::invalid_argument("not a small float type");
  }
}

}  // namespace

const std::array<float, 256>& smallFloatValues(Dtype format) {
  static const std::array<float, 256> e4m3 = makeTable(Dtype::float8e4m3);
  static const std::array<float, 256> e5m2 = makeTable(Dtype::float8e5m2);
  static const std::array<float, 256> e8m0 = makeTable(Dtype::float8e8m0);
  static const std::array<float, 256> e2m3 = makeTable(Dtype::float6e2m3);
  static const std::array<float, 256> e3m2 = makeTable(Dtype::float6e3m2);
  static const std::array<float, 256> e2m1 = makeTable(Dtype::float4e2m1);
  switch (format) {
    case Dtype::float8e4m3: return e4m3;
    case Dtype::float8e5m2: return e5m2;
    case Dtype::float8e8m0: return e8m0;
    case Dtype::float6e2m3: return e2m3;
    case Dtype::float6e3m2: return e3m2;
    case Dtype::float4e2m1: return e2m1;
    default: throw std::invalid_argument("not a small float type");
  }
}

std::uint8_t encodeSmallFloat(float value, Dtype format) {
  const Ladder& ladder = ladderOf(format);
  const auto& steps = ladder.steps;
  if (std::isnan(value)) {
    switch (format) {
      case Dtype::float8e4m3:
      case Dtype::float8e8m0: return 0xFF;
      case Dtype::float8e5m2: return 0x7F;
      default: return steps.back().second;
    }
  }
  const bool negative = std::signbit(value) && ladder.signBit != 0;
  const float magnitude = std::fabs(value);
  auto above = std::lower_bound(steps.begin(), steps.end(), std::make_pair(magnitude, std::uint8_t(0)));
  std::uint8_t code;
  if (above == steps.end()) {
    code = steps.back().second;
  } else if (above == steps.begin()) {
    code = above->second;
  } else {
    const auto below = std::prev(above);
    const float up = above->first - magnitude, down = magnitude - below->first;
    if (up < down)
      code = above->second;
    else if (down < up)
      code = below->second;
    else
      code = (below->second & 1) == 0 ? below->second : above->second;
  }
  return negative ? std::uint8_t(code | ladder.signBit) : code;
}

}  // namespace nd::detail
