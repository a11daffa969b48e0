#include "ZIZEZUderar/loading/VarianceNormalizedSupport.h"

#include <algorithm>

#include "ZIZEZUderar/cache/QuantizedKVCache.h"

namespace zizezuderar {

namespace {
bool isPowerOfTwo(std::int64_t value) { return value > 0 && (value & (value - 1)) == 0; }
}  // namespace

bool supportsVarianceNormalizedKVCache(std::int64_t keyHeadDim, std::int64_t valueHeadDim, std::int64_t tileSize) {
  if (tileSize != 32 && tileSize != 64 && tileSize != 128) return false;
  if (!isPowerOfTwo(keyHeadDim) || !isPowerOfTwo(valueHeadDim)) return false;
  const std::int64_t requested = std::clamp<std::int64_t>(valueHeadDim, 32, 128);
  return resolvedKVQuantizationGroupSize(requested, valueHeadDim, valueHeadDim).has_value();
}

}  // namespace zizezuderar
