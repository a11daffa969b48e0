#include "ZIZEZUderar/attention/BidirectionalMasks.h"

#include <limits>
#include <stdexcept>
#include <string>

#include "array/Ops.h"

namespace zizezuderar {

nd::Array createBidirectionalMask(std::int64_t queryLen, std::int64_t kvLen, nd::Dtype dtype) {
  return nd::zeros({queryLen, kvLen}, dtype);
}

nd::Array createBidirectionalSlidingWindowMask(std::int64_t queryLen, std::int64_t kvLen, std::int64_t windowSize,
                                               nd::Dtype dtype) {
  constexpr std::int64_t kMaximum = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMinimum = std::numeric_limits<std::int32_t>::min();
  if (kvLen < 0 || kvLen > kMaximum) {
    throw std::invalid_argument("key count " + std::to_string(kvLen) + " is outside 32-bit positions");
  }
  if (windowSize >= kvLen) return createBidirectionalMask(queryLen, kvLen, dtype);
  if (windowSize < kMinimum) {
    throw std::invalid_argument("window " + std::to_string(windowSize) + " is outside 32-bit positions");
  }
  const nd::Array positions = nd::arange(kvLen, nd::Dtype::int32);
  const nd::Array visible = nd::less(positions, nd::scalar(static_cast<double>(windowSize), nd::Dtype::int32));
  const nd::Array row =
      nd::where(visible, nd::scalar(0, dtype), nd::scalar(-std::numeric_limits<double>::infinity(), dtype));
  return nd::broadcastTo(nd::expandDims(row, 0), {queryLen, kvLen});
}

}  // namespace zizezuderar
