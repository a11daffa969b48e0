#include "ZIZEZUderar/cacheplan/PrefillParameters.h"

#include <algorithm>

#include "ZIZEZUderar/TaskCancellation.h"
#include "array/Memory.h"

namespace zizezuderar {
namespace {

std::int64_t ceilDivide(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

}  // namespace

std::int64_t PrefillParameters::resolvedStepSize(std::int64_t defaultSize,
                                                 std::optional<std::int64_t> maximumStepSize) const {
  std::int64_t size = stepSize.value_or(defaultSize);
  if (maximumStepSize && *maximumStepSize < size) size = *maximumStepSize;
  return std::max<std::int64_t>(size, 1);
}

std::optional<std::int64_t> PrefillParameters::chunkLength(std::int64_t length, std::int64_t defaultSize,
                                                           std::optional<std::int64_t> maximumStepSize) const {
  const std::int64_t size = resolvedStepSize(defaultSize, maximumStepSize);
  switch (chunking) {
    case Chunking::unchunked:
      return std::nullopt;
    case Chunking::remainder:
      return size;
    case Chunking::balanced:
      if (size >= length) return std::max<std::int64_t>(length, 1);
      return ceilDivide(length, ceilDivide(length, size));
  }
  return std::nullopt;
}

std::int64_t PrefillParameters::forEachChunk(std::int64_t total, std::int64_t reserving,
                                             const std::function<void(std::int64_t, std::int64_t)>& body,
                                             std::int64_t defaultSize,
                                             std::optional<std::int64_t> maximumStepSize) const {
  if (chunking == Chunking::unchunked) return 0;
  const std::int64_t size = resolvedStepSize(defaultSize, maximumStepSize);
  const std::int64_t toProcess = total - reserving;
  std::int64_t chunk = size;
  if (chunking == Chunking::balanced) {
    chunk = size < toProcess ? ceilDivide(toProcess, ceilDivide(toProcess, size)) : std::max<std::int64_t>(toProcess, 1);
  }
  std::int64_t start = 0;
  std::int64_t remaining = total;
  while (remaining > reserving) {
    checkTaskCancellation();
    const std::int64_t end = start + std::min(remaining - std::min<std::int64_t>(reserving, 1), chunk);
    body(start, end);
    if (progress) progress(end, total);
    nd::memory::clearCache();
    start = end;
    remaining = total - end;
  }
  return start;
}

}  // namespace zizezuderar
