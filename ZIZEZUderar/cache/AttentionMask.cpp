#include "ZIZEZUderar/cache/AttentionMask.h"

#include <algorithm>
#include <limits>

#include "ZIZEZUderar/ProgrammingError.h"
#include "array/Ops.h"

namespace zizezuderar {
namespace {
// Positions are counted in 32-bit signed integers.
constexpr std::int64_t kMaxPosition = std::numeric_limits<std::int32_t>::max();
}  // namespace

nd::Array createCausalMask(std::int64_t n, std::int64_t offset, std::optional<std::int64_t> windowSize,
                           const std::optional<nd::Array>& lengths) {
  if (n < 0 || offset < 0 || offset > kMaxPosition - n) {
    stopOnProgrammingError("createCausalMask: positions out of the 32-bit range");
  }
  const nd::Array keyPositions = nd::arange(0, static_cast<double>(offset + n), 1, nd::Dtype::int32);
  const nd::Array queryPositions =
      offset != 0 ? nd::arange(static_cast<double>(offset), static_cast<double>(offset + n), 1, nd::Dtype::int32)
                  : keyPositions;
  const nd::Array column = queryPositions.reshape({n, 1});
  const nd::Array row = keyPositions.reshape({1, offset + n});
  nd::Array mask = column >= row;
  if (windowSize) mask = mask && ((column - row) < std::min<std::int64_t>(*windowSize, kMaxPosition));
  if (lengths) mask = mask && (row < lengths->reshape({-1, 1, 1, 1}));
  return mask;
}

nd::fast::MaskMode baseAttentionMask(std::int64_t n, std::int64_t offset, std::optional<std::int64_t> windowSize,
                                     bool returnArray) {
  if (n == 1) return nd::fast::MaskMode::none();
  if (returnArray || (windowSize && *windowSize < n)) {
    return nd::fast::MaskMode::array(createCausalMask(n, offset, windowSize, std::nullopt));
  }
  return nd::fast::MaskMode::causal();
}

nd::fast::MaskMode makeAttentionMask(std::int64_t n, const KVCache* cache, std::optional<std::int64_t> windowSize,
                                     bool returnArray) {
  if (cache) return cache->makeMask(n, windowSize, returnArray);
  return baseAttentionMask(n, 0, windowSize, returnArray);
}

nd::fast::MaskMode createAttentionMask(const nd::Array& hiddenStates, const KVCache* cache,
                                       std::optional<std::int64_t> windowSize, bool returnArray) {
  return makeAttentionMask(hiddenStates.dim(1), cache, windowSize, returnArray);
}

nd::fast::MaskMode createAttentionMask(const nd::Array& hiddenStates, const KVCacheArray* caches, bool returnArray) {
  const std::int64_t n = hiddenStates.dim(1);
  if (caches && !caches->empty()) return caches->front()->makeMask(n, std::nullopt, returnArray);
  if (n == 1) return nd::fast::MaskMode::none();
  if (returnArray) return nd::fast::MaskMode::array(createCausalMask(n, 0, std::nullopt, std::nullopt));
  return nd::fast::MaskMode::causal();
}

std::optional<nd::Array> createAttentionMask(const nd::Array& hiddenStates, const KVCacheArray* caches) {
  const std::int64_t n = hiddenStates.dim(1);
  if (n < 2) return std::nullopt;
  if (caches && !caches->empty()) {
    const nd::fast::MaskMode mode = caches->front()->makeMask(n, std::nullopt, true);
    if (mode.kind() == nd::fast::MaskMode::Kind::array) return mode.masks().front();
  }
  return createCausalMask(n, 0, std::nullopt, std::nullopt);
}

}  // namespace zizezuderar
