// Whether the variance-normalised key-value cache can serve attention layers
// of a shape: the tile size is 32, 64 or 128, both head sizes are positive
// powers of two, and a supported quantisation group size serves the value
// head size (requested as that size clamped to 32..128). Pure; any thread.
#pragma once

#include <cstdint>

namespace zizezuderar {

bool supportsVarianceNormalizedKVCache(std::int64_t keyHeadDim, std::int64_t valueHeadDim, std::int64_t tileSize);

}  // namespace zizezuderar
