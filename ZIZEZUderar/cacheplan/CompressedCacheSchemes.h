// The scheme names of the loose generation field `kvScheme` that select a
// compressed cache, read into their settings. Pure functions; exact,
// case-sensitive comparison; an unknown or absent name gives nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zizezuderar {

struct AffineScheme {
  std::int64_t bits;
  std::int64_t groupSize;
  bool operator==(const AffineScheme&) const = default;
};

struct TurboScheme {
  std::int64_t keyBits;
  std::int64_t valueBits;
  bool operator==(const TurboScheme&) const = default;
};

struct VarianceNormalizedScheme {
  std::int64_t keyBits;
  std::int64_t valueBits;
  std::int64_t tileSize;
  std::int64_t sinkhornIterations;
  bool operator==(const VarianceNormalizedScheme&) const = default;
};

/// "affine4" → (4, 64), "affine8" → (8, 64).
std::optional<AffineScheme> resolveAffineScheme(const std::optional<std::string>& scheme);
/// "turbo0v4" … "turbo2": the key and value bit widths.
std::optional<TurboScheme> resolveTurboScheme(const std::optional<std::string>& scheme);
/// "varn", "varn4v2", "varn4", … "varn4v4t32".
std::optional<VarianceNormalizedScheme> resolveVarianceNormalizedScheme(const std::optional<std::string>& scheme);

}  // namespace zizezuderar
