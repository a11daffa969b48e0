#include "ZIZEZUderar/generate/TokenRing.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ZIZEZUderar/ProgrammingError.h"
#include "array/Ops.h"

namespace zizezuderar {

TokenRing::TokenRing(std::int64_t capacity) : capacity_(capacity) {
  if (capacity <= 0) stopOnProgrammingError("TokenRing capacity must be positive, got " + std::to_string(capacity));
  buffer_ = nd::zeros({capacity}, nd::Dtype::int32);
  positions_ = nd::arange(capacity, nd::Dtype::int32);
}

void TokenRing::loadPrompt(const nd::Array& prompt) {
  const nd::Array flat = prompt.flatten();
  const std::int64_t length = flat.size();
  // Ids found so far, newest first.
  std::vector<int> newestFirst;
  std::int64_t end = length;
  std::int64_t window = capacity_;
  while (static_cast<std::int64_t>(newestFirst.size()) < capacity_ && end > 0) {
    const std::int64_t start = std::max<std::int64_t>(0, end - window);
    const std::vector<int> ids = nd::sliceAxis(flat, 0, start, end).astype(nd::Dtype::int32).toVector<int>();
    for (auto id = ids.rbegin(); id != ids.rend() && static_cast<std::int64_t>(newestFirst.size()) < capacity_; ++id) {
      if (*id >= 0) newestFirst.push_back(*id);
    }
    end = start;
    window *= 2;
  }
  std::vector<std::int32_t> slots(static_cast<std::size_t>(capacity_), 0);
  std::copy(newestFirst.rbegin(), newestFirst.rend(), slots.begin());
  buffer_ = nd::fromVector(slots, {capacity_});
  count_ = static_cast<std::int64_t>(newestFirst.size());
  writeIndex_ = count_ % capacity_;
}

void TokenRing::append(const nd::Array& token) {
  const nd::Array value = token.astype(nd::Dtype::int32).reshape({});
  buffer_ = nd::where(nd::equal(positions_, nd::scalar(static_cast<double>(writeIndex_), nd::Dtype::int32)), value,
                      buffer_);
  writeIndex_ = (writeIndex_ + 1) % capacity_;
  count_ = std::min(capacity_, count_ + 1);
}

nd::Array TokenRing::recentIds() const {
  if (count_ == 0) return {};
  const nd::Array ids = count_ < capacity_ ? nd::sliceAxis(buffer_, 0, 0, count_) : buffer_;
  return ids.astype(nd::Dtype::int64).reshape({1, -1});
}

}  // namespace zizezuderar
