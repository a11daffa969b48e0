// TokenRing: the most recent token ids of a fixed window, kept as a device
// array so that penalties can gather them without reading tokens back.
//
// Slots not yet written hold 0. While the ring fills, the recent ids are
// slots 0 ..< count; once full, all slots (their order then does not
// matter). Negative prompt ids are placeholders and are skipped. A plain
// value; one task at a time.
#pragma once

#include <cstdint>

#include "array/Array.h"

namespace zizezuderar {

class TokenRing {
 public:
  /// capacity must be greater than 0 (a programming error otherwise).
  explicit TokenRing(std::int64_t capacity);

  /// Replaces the contents with the prompt's last `capacity` non-negative ids,
  /// reading windows back from the end of the prompt (capacity, then twice
  /// as many before them, doubling) until enough ids are found.
  void loadPrompt(const nd::Array& prompt);
  /// Writes the token into the next slot, overwriting the oldest when full.
  void append(const nd::Array& token);

  /// The recent ids as a [1, count] index array; invalid when count is 0.
  nd::Array recentIds() const;

  const nd::Array& buffer() const noexcept { return buffer_; }
  std::int64_t count() const noexcept { return count_; }
  std::int64_t writeIndex() const noexcept { return writeIndex_; }
  std::int64_t capacity() const noexcept { return capacity_; }

 private:
  nd::Array buffer_;
  std::int64_t count_ = 0;
  std::int64_t writeIndex_ = 0;
  std::int64_t capacity_;
  nd::Array positions_;
};

}  // namespace zizezuderar
