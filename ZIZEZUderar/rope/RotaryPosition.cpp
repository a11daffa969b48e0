#include "ZIZEZUderar/rope/RotaryPosition.h"

#include "array/Ops.h"

namespace zizezuderar {

RoPEOffset BatchPositionedKVCache::ropeOffset() const {
  const nd::Array positions = batchOffsets();
  return RoPEOffset::batch(nd::add(positions, nd::scalar(0, positions.dtype())));
}

}  // namespace zizezuderar
