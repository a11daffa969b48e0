// KVCacheSimple: the default cache of an attention layer. It keeps every
// position it is given in buffers that grow by `step` (256) positions at a
// time, so that decoding one token at a time writes in place; it can be
// trimmed from the end, stored, restored and copied.
//
// Stored form: class name "KVCache"; state [keys, values] holding exactly
// the first `offset` positions (empty before the first update); metaState
// one empty placeholder text. Copies own their buffers.
//
// Threads: as every cache, used by one task at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZIZEZUderar/cache/KVCache.h"

namespace zizezuderar {

class QuantizedKVCache;

class KVCacheSimple : public BaseKVCache {
 public:
  static constexpr const char* kSerializedClassName = "KVCache";

  KVCacheSimple() = default;

  std::string typeName() const override { return "KVCacheSimple"; }
  std::optional<std::string> serializedClassName() const override { return kSerializedClassName; }
  /// Accepts 0 or 2 four-dimensional arrays and one empty text; throws
  /// KVCacheError otherwise.
  static std::shared_ptr<KVCache> restore(const std::vector<nd::Array>& state,
                                          const std::vector<std::string>& metaState);

  std::vector<nd::Array> innerState() const override;
  /// Returns views of the buffers covering positions 0 to offset.
  KeyValues update(const nd::Array& keys, const nd::Array& values) override;
  std::vector<nd::Array> state() const override;
  /// REQUIRES: exactly two arrays (keys, values); offset becomes their length.
  void setState(std::vector<nd::Array> state) override;
  std::optional<KeyValues> currentKeyValues() const override;
  bool isTrimmable() const override { return true; }
  /// Lowers offset by min(count, offset); the buffers keep their capacity.
  std::int64_t trim(std::int64_t count) override;
  std::shared_ptr<KVCache> copy() const override;

  const std::optional<nd::Array>& keys() const noexcept { return keys_; }
  const std::optional<nd::Array>& values() const noexcept { return values_; }
  void setKeys(std::optional<nd::Array> keys) { keys_ = std::move(keys); }
  void setValues(std::optional<nd::Array> values) { values_ = std::move(values); }
  std::int64_t step() const noexcept { return step_; }
  /// REQUIRES: step ≥ 1.
  void setStep(std::int64_t step) { step_ = step; }

  /// A quantised cache holding this cache's first offset positions; this
  /// cache is not changed. Throws KVCacheError when no supported group size
  /// divides the head sizes.
  std::shared_ptr<QuantizedKVCache> toQuantized(std::int64_t groupSize, std::int64_t bits) const;

  /// "<type> <address>, offset: …, step: …, keys: [..], values: [..]".
  std::string debugDescription() const;

 protected:
  /// Writes keys and values at buffer positions [start, start + n), growing
  /// the buffers by whole steps when they are too short, and returns views
  /// of positions [0, start + n).
  KeyValues writeAt(std::int64_t start, const nd::Array& keys, const nd::Array& values);

  std::optional<nd::Array> keys_;
  std::optional<nd::Array> values_;
  std::int64_t step_ = 256;
};

/// A shape as "[1, 2, 3]".
std::string shapeText(const nd::Shape& shape);

}  // namespace zizezuderar
