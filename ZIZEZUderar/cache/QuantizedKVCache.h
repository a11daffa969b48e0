// QuantizedKVCache: an attention layer's keys and values held in affine
// quantised form (packed words plus a scale and a bias per group of elements
// along the head dimension), for long contexts in a fraction of the memory.
//
// Attention reads it without dequantising through the QuantizedKVCacheProtocol
// (see attention/). The cache is filled by updateQuantized(); the plain
// update() is a programming error. Buffers grow by 256 positions; only new
// tokens are quantised. Stored form: class name "QuantizedKVCache"; state
// keys packed, scales, biases, values packed, scales, biases (biases only
// when present) cut to `offset`; metaState [step, offset, groupSize, bits].
// Copies own their buffers. Threads: one task at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZIZEZUderar/cache/KVCache.h"
#include "array/Quantization.h"

namespace zizezuderar {

class KVCacheSimple;

/// Quantised keys and values of the positions a cache holds.
struct QuantizedKeyValues {
  nd::QuantizedArrays keys;
  nd::QuantizedArrays values;
};

/// What a cache offers that keeps keys and values quantised; adopted beside
/// KVCache.
class QuantizedKVCacheProtocol {
 public:
  virtual ~QuantizedKVCacheProtocol() = default;
  virtual std::int64_t groupSize() const = 0;
  virtual std::int64_t bits() const = 0;
  virtual nd::QuantizationMode mode() const = 0;
  /// Appends full-precision keys and values; returns the quantised keys and
  /// values of every position held.
  virtual QuantizedKeyValues updateQuantized(const nd::Array& keys, const nd::Array& values) = 0;
  /// The quantised keys and values held, or absent when empty.
  virtual std::optional<QuantizedKeyValues> getQuantizedState() const = 0;
};

/// The supported group size (32, 64 or 128) dividing both head sizes that
/// lies nearest the request (the smaller on a tie); absent when none does.
std::optional<std::int64_t> resolvedKVQuantizationGroupSize(std::int64_t requested, std::int64_t keyHeadDim,
                                                            std::int64_t valueHeadDim);
/// The message of a request no supported group size can serve.
std::string unsupportedGroupSizeMessage(std::int64_t requested, std::int64_t keyHeadDim, std::int64_t valueHeadDim);

class QuantizedKVCache : public BaseKVCache, public QuantizedKVCacheProtocol {
 public:
  static constexpr const char* kSerializedClassName = "QuantizedKVCache";
  static constexpr std::int64_t kStep = 256;

  QuantizedKVCache(std::int64_t groupSize, std::int64_t bits, nd::QuantizationMode mode)
      : groupSize_(groupSize), bits_(bits), mode_(mode) {}

  std::string typeName() const override { return "QuantizedKVCache"; }
  std::optional<std::string> serializedClassName() const override { return kSerializedClassName; }
  /// Throws KVCacheError for a malformed shape or non-integer metadata.
  static std::shared_ptr<KVCache> restore(const std::vector<nd::Array>& state,
                                          const std::vector<std::string>& metaState);

  std::int64_t groupSize() const override { return groupSize_; }
  void setGroupSize(std::int64_t groupSize) { groupSize_ = groupSize; }
  std::int64_t bits() const override { return bits_; }
  void setBits(std::int64_t bits) { bits_ = bits; }
  nd::QuantizationMode mode() const override { return mode_; }
  std::int64_t step() const noexcept { return kStep; }

  /// The first update may adopt a supported group size when the requested
  /// one does not divide the head sizes; when none does, the process stops.
  QuantizedKeyValues updateQuantized(const nd::Array& keys, const nd::Array& values) override;
  std::optional<QuantizedKeyValues> getQuantizedState() const override;

  /// Not supported: stops the process (use updateQuantized).
  KeyValues update(const nd::Array& keys, const nd::Array& values) override;
  std::vector<nd::Array> innerState() const override;
  std::vector<nd::Array> state() const override;
  /// REQUIRES: 6 arrays (with biases) or 4 (without). Offset is unchanged.
  void setState(std::vector<nd::Array> state) override;
  /// The dequantised keys and values held, or absent when empty.
  std::optional<KeyValues> currentKeyValues() const override;
  std::vector<std::string> metaState() const override;
  /// REQUIRES: four texts, the last three integers (offset, group size,
  /// bits); the step text is not read.
  void setMetaState(std::vector<std::string> metaState) override;
  bool isTrimmable() const override { return true; }
  std::int64_t trim(std::int64_t count) override;
  std::shared_ptr<KVCache> copy() const override;

  /// A simple cache holding the dequantised contents.
  std::shared_ptr<KVCacheSimple> toUnquantized() const;

 private:
  std::optional<nd::QuantizedArrays> keys_;
  std::optional<nd::QuantizedArrays> values_;
  std::int64_t groupSize_;
  std::int64_t bits_;
  nd::QuantizationMode mode_;
};

}  // namespace zizezuderar
