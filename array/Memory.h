// Memory figures of the array layer.
//
// Every array's elements come from one counting allocator, installed when
// the layer is first used, so the figures cover all arrays this process
// makes (arrays mapped from safetensors files are not allocations and are not
// counted). There is no buffer cache on the CPU: freed memory goes back to
// the system at once, the cache figure is 0 and clearing it does nothing.
// The counters are atomic; any thread may read them.
#pragma once

#include <cstddef>
#include <vector>

#include "array/Array.h"

namespace nd::memory {

/// Bytes held by live arrays.
std::size_t activeMemory();
/// The highest activeMemory() since the start or the last resetPeakMemory().
std::size_t peakMemory();
void resetPeakMemory();
/// Bytes kept for reuse after arrays died: always 0 here.
std::size_t cacheMemory();
void clearCache();
/// The bytes of the distinct buffers behind the arrays: a buffer shared by
/// several arrays (views, aliases) counts once, an empty handle nothing.
std::size_t bufferSize(const std::vector<Array>& arrays);

}  // namespace nd::memory
