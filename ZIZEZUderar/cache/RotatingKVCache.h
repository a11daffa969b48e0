// RotatingKVCache: the cache of attention layers that see a bounded window of
// recent tokens. One pair of buffers is used as a ring: a prefix of `keep`
// positions (the first tokens) is never overwritten, the rest is reused in a
// circle. Single tokens are written in place into preallocated buffers that
// grow by `step`; blocks of several tokens are appended after the buffers
// are put back into temporal order.
//
// Beyond the window of maxCacheSize positions, a reserve of rewindCapacity
// positions can be kept so that positions of a speculative round can be
// taken back; attention never sees the reserve.
//
// Stored form: class name "RotatingKVCache"; state [keys, values] (cut to
// idx while the ring has not wrapped); metaState [keep, maxCacheSize, step,
// offset, idx, capacity origin, wrapped, rewindCapacity (only when > 0)];
// restore also reads the older five- and six-text layouts. Copies own their
// buffers. Threads: one task at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZIZEZUderar/cache/KVCache.h"

namespace zizezuderar {

/// Where a rotating cache's window came from.
enum class CapacityOrigin { modelNative, requested };

/// "modelNative" or "requested", and back.
std::string capacityOriginName(CapacityOrigin origin);
std::optional<CapacityOrigin> capacityOriginFromName(const std::string& name);

class RotatingKVCache : public BaseKVCache {
 public:
  static constexpr const char* kSerializedClassName = "RotatingKVCache";

  /// REQUIRES: rewindCapacity ≥ 0 and maxSize + rewindCapacity fits in 64
  /// bits.
  RotatingKVCache(std::int64_t maxSize, std::int64_t keep, std::int64_t step, std::int64_t rewindCapacity);

  std::string typeName() const override { return "RotatingKVCache"; }
  std::optional<std::string> serializedClassName() const override { return kSerializedClassName; }
  /// Throws KVCacheError for malformed stored data.
  static std::shared_ptr<KVCache> restore(const std::vector<nd::Array>& state,
                                          const std::vector<std::string>& metaState);

  std::optional<std::int64_t> maxSize() const override { return maxCacheSize_; }
  std::int64_t evictedTokenCount() const override;
  std::vector<nd::Array> innerState() const override;
  /// Stores the keys and values and returns what attention must use: the
  /// ring (or, with a reserve, the temporally ordered window).
  KeyValues update(const nd::Array& keys, const nd::Array& values) override;
  std::vector<nd::Array> state() const override;
  /// REQUIRES: exactly two arrays. No other field changes.
  void setState(std::vector<nd::Array> state) override;
  std::optional<KeyValues> currentKeyValues() const override;
  std::vector<std::string> metaState() const override;
  /// REQUIRES: 5 to 8 well-formed texts (see restore).
  void setMetaState(std::vector<std::string> metaState) override;
  bool isTrimmable() const override { return isTrimmableAfter(0); }
  std::int64_t maxTrimCount() const override;
  bool isTrimmableAfter(std::int64_t count) const override;
  std::int64_t trim(std::int64_t count) override;
  nd::fast::MaskMode makeMask(std::int64_t n, std::optional<std::int64_t> windowSize, bool returnArray) const override;
  std::shared_ptr<KVCache> copy() const override;

  std::int64_t keep() const noexcept { return keep_; }
  std::int64_t preservedPrefixTokens() const noexcept { return keep_; }
  const std::optional<nd::Array>& keys() const noexcept { return keys_; }
  const std::optional<nd::Array>& values() const noexcept { return values_; }
  std::int64_t maxCacheSize() const noexcept { return maxCacheSize_; }
  std::int64_t step() const noexcept { return step_; }
  std::int64_t idx() const noexcept { return idx_; }
  std::int64_t rewindCapacity() const noexcept { return rewindCapacity_; }
  std::optional<bool> wrappedFlag() const noexcept { return wrappedFlag_; }
  /// The recorded wrapped state, or when none is recorded: idx < buffer
  /// length and idx < offset.
  bool wrapped() const;
  CapacityOrigin capacityOrigin() const noexcept { return capacityOrigin_; }
  void setCapacityOrigin(CapacityOrigin origin) { capacityOrigin_ = origin; }

  /// The buffer v (as long as the keys) in temporal order, oldest first.
  nd::Array temporalOrder(const nd::Array& v) const;
  /// The kept prefix and the newest positions, at most `tail` in all (never
  /// less than the prefix), never the reserve beyond the window; absent when
  /// empty.
  std::optional<KeyValues> logicalView(std::int64_t tail) const;
  /// As logicalView, reserve included.
  std::optional<KeyValues> retainedView(std::int64_t tail) const;

  /// "RotatingKVCache offset: …, maxSize: …, keep: …, idx: …, wrapped: …".
  std::string debugDescription() const;
  /// Always throws KVCacheError: a ring in rotation order cannot be
  /// quantised as it stands.
  [[noreturn]] void toQuantized(std::int64_t groupSize, std::int64_t bits) const;

 private:
  std::int64_t capacity() const noexcept { return maxCacheSize_ + rewindCapacity_; }
  std::int64_t bufferLength() const { return keys_ ? keys_->dim(2) : 0; }
  std::int64_t retainedCount() const { return wrapped() ? bufferLength() : idx_; }
  /// Drops the trimSize positions after the kept prefix and appends `tail`.
  nd::Array trimBuffer(std::int64_t trimSize, const nd::Array& v, const std::optional<nd::Array>& tail) const;
  KeyValues updateInPlace(const nd::Array& keys, const nd::Array& values);
  KeyValues updateConcat(const nd::Array& keys, const nd::Array& values);

  std::int64_t keep_;
  std::optional<nd::Array> keys_;
  std::optional<nd::Array> values_;
  std::int64_t maxCacheSize_;
  std::int64_t step_;
  std::int64_t idx_ = 0;
  std::int64_t rewindCapacity_;
  std::optional<bool> wrappedFlag_ = false;
  CapacityOrigin capacityOrigin_ = CapacityOrigin::modelNative;
};

}  // namespace zizezuderar
