// What the compressed caches ask of names and shapes: the scheme names of
// the loose generation field `kvScheme` read into their settings (exact,
// case-sensitive comparison; an unknown or absent name gives nothing), and
// the head sizes the variance-normalised cache can take. Pure functions.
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

/// True when the tile size is 32, 64 or 128, both head sizes are positive
/// powers of two, and a quantisation group size exists for the value head
/// size (asked for min(max(valueHeadDim, 32), 128)).
bool supportsVarianceNormalizedKVCache(std::int64_t keyHeadDim, std::int64_t valueHeadDim, std::int64_t tileSize);

}  // namespace zizezuderar
