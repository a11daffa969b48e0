#include "array/detail/Float8.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace nd::detail {
namespace {

float decodeE4M3(std::uint8_t byte) {
  const int sign = byte >> 7, exponent = (byte >> 3) & 0xF, mantissa = byte & 0x7;
  if (exponent == 0xF && mantissa == 0x7) return std::numeric_limits<float>::quiet_NaN();
  const float magnitude =
      exponent == 0 ? std::ldexp(mantissa / 8.0f, -6) : std::ldexp(1.0f + mantissa / 8.0f, exponent - 7);
  return sign ? -magnitude : magnitude;
}

float decodeE5M2(std::uint8_t byte) {
  const int sign = byte >> 7, exponent = (byte >> 2) & 0x1F, mantissa = byte & 0x3;
  float magnitude;
  if (exponent == 0x1F)
    magnitude = mantissa == 0 ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
  else if (exponent == 0)
    magnitude = std::ldexp(mantissa / 4.0f, -14);
  else
    magnitude = std::ldexp(1.0f + mantissa / 4.0f, exponent - 15);
  return sign ? -magnitude : magnitude;
}

float decodeE8M0(std::uint8_t byte) {
  if (byte == 0xFF) return std::numeric_limits<float>::quiet_NaN();
  return std::ldexp(1.0f, int(byte) - 127);
}

std::array<float, 256> makeTable(Dtype format) {
  std::array<float, 256> table{};
  for (int code = 0; code < 256; ++code) {
    const auto byte = static_cast<std::uint8_t>(code);
    switch (format) {
      case Dtype::float8e4m3: table[code] = decodeE4M3(byte); break;
      case Dtype::float8e5m2: table[code] = decodeE5M2(byte); break;
      case Dtype::float8e8m0: table[code] = decodeE8M0(byte); break;
      default: throw std::invalid_argument("not an 8-bit float type");
    }
  }
  return table;
}

// Finite non-negative values with their codes, ascending.
std::vector<std::pair<float, std::uint8_t>> makeLadder(Dtype format) {
  std::vector<std::pair<float, std::uint8_t>> ladder;
  const auto& table = float8Values(format);
  for (int code = 0; code < 256; ++code) {
    const float v = table[code];
    if (std::isfinite(v) && !std::signbit(v)) ladder.emplace_back(v, std::uint8_t(code));
  }
  std::sort(ladder.begin(), ladder.end());
  return ladder;
}

}  // namespace

const std::array<float, 256>& float8Values(Dtype format) {
  static const std::array<float, 256> e4m3 = makeTable(Dtype::float8e4m3);
  static const std::array<float, 256> e5m2 = makeTable(Dtype::float8e5m2);
  static const std::array<float, 256> e8m0 = makeTable(Dtype::float8e8m0);
  switch (format) {
    case Dtype::float8e4m3: return e4m3;
    case Dtype::float8e5m2: return e5m2;
    case Dtype::float8e8m0: return e8m0;
    default: throw std::invalid_argument("not an 8-bit float type");
  }
}

std::uint8_t encodeFloat8(float value, Dtype format) {
  static const auto e4m3 = makeLadder(Dtype::float8e4m3);
  static const auto e5m2 = makeLadder(Dtype::float8e5m2);
  static const auto e8m0 = makeLadder(Dtype::float8e8m0);
  const auto& ladder = format == Dtype::float8e4m3 ? e4m3 : format == Dtype::float8e5m2 ? e5m2 : e8m0;
  if (std::isnan(value)) return format == Dtype::float8e5m2 ? 0x7F : 0xFF;
  const bool negative = std::signbit(value) && format != Dtype::float8e8m0;
  const float magnitude = std::fabs(value);
  auto above = std::lower_bound(ladder.begin(), ladder.end(), std::make_pair(magnitude, std::uint8_t(0)));
  std::uint8_t code;
  if (above == ladder.end()) {
    code = ladder.back().second;
  } else if (above == ladder.begin()) {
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
  return negative ? std::uint8_t(code | 0x80) : code;
}

}  // namespace nd::detail
