#include "ZIZEZUderar/cacheplan/CompressedCacheSchemes.h"

#include <algorithm>
#include <map>

#include "ZIZEZUderar/cache/QuantizedKVCache.h"

namespace zizezuderar {

std::optional<AffineScheme> resolveAffineScheme(const std::optional<std::string>& scheme) {
  if (scheme == "affine4") return AffineScheme{4, 64};
  if (scheme == "affine8") return AffineScheme{8, 64};
  return std::nullopt;
}

std::optional<TurboScheme> resolveTurboScheme(const std::optional<std::string>& scheme) {
  static const std::map<std::string, TurboScheme> schemes{
      {"turbo0v4", {0, 4}}, {"turbo0v3", {0, 3}}, {"turbo0v2", {0, 2}}, {"turbo8v4", {8, 4}},
      {"turbo8v3", {8, 3}}, {"turbo8v2", {8, 2}}, {"turbo4", {4, 4}},   {"turbo4v2", {4, 2}},
      {"turbo3", {3, 3}},   {"turbo2", {2, 2}},
  };
  if (!scheme) return std::nullopt;
  const auto found = schemes.find(*scheme);
  if (found == schemes.end()) return std::nullopt;
  return found->second;
}

std::optional<VarianceNormalizedScheme> resolveVarianceNormalizedScheme(const std::optional<std::string>& scheme) {
  static const std::map<std::string, VarianceNormalizedScheme> schemes{
      {"varn", {4, 2, 128, 8}},        {"varn4v2", {4, 2, 128, 8}},    {"varn4", {4, 4, 128, 8}},
      {"varn4v4", {4, 4, 128, 8}},     {"varn2", {2, 2, 128, 8}},      {"varn2v2", {2, 2, 128, 8}},
      {"varn4v2t32", {4, 2, 32, 8}},   {"varn4v2t64", {4, 2, 64, 8}}, {"varn4v2t128", {4, 2, 128, 8}},
      {"varn4v4t32", {4, 4, 32, 8}},
  };
  if (!scheme) return std::nullopt;
  const auto found = schemes.find(*scheme);
  if (found == schemes.end()) return std::nullopt;
  return found->second;
}

bool supportsVarianceNormalizedKVCache(std::int64_t keyHeadDim, std::int64_t valueHeadDim, std::int64_t tileSize) {
  const auto powerOfTwo = [](std::int64_t n) { return n > 0 && (n & (n - 1)) == 0; };
  if (tileSize != 32 && tileSize != 64 && tileSize != 128) return false;
  if (!powerOfTwo(keyHeadDim) || !powerOfTwo(valueHeadDim)) return false;
  const std::int64_t requested = std::min<std::int64_t>(std::max<std::int64_t>(valueHeadDim, 32), 128);
  return resolvedKVQuantizationGroupSize(requested, valueHeadDim, valueHeadDim).has_value();
}

}  // namespace zizezuderar
