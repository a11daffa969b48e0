// ArraysCache and MambaCache: the caches of state-space, linear-attention and
// short-convolution layers, which carry a few fixed-size state arrays from one
// step to the next instead of per-position keys and values.
//
// ArraysCache has a fixed number of slots, each holding one array or nothing,
// plus per-batch-row padding (leftPadding, lengths) from which it builds the
// layer's padding mask. MambaCache has two slots (0: convolution state, 1:
// recurrent state) and can hold one speculative checkpoint of them so that a
// speculative step can be taken back. Slot contents are the layer's
// business; only axis 0 (batch) is read here.
//
// Stored form: class name "ArraysCache" / "MambaCache"; state the present
// slots in order; metaState [slot count, present indices joined by ",",
// leftPadding values (or "" when only lengths exist), lengths values]. The
// checkpoint is never stored. Restore never throws: unreadable metadata
// falls back to taking every state array as a slot.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZIZEZUderar/cache/KVCache.h"

namespace zizezuderar {

class ArraysCache : public BaseKVCache {
 public:
  static constexpr const char* kSerializedClassName = "ArraysCache";

  /// REQUIRES: size ≥ 0.
  ArraysCache(std::int64_t size, const std::optional<std::vector<std::int64_t>>& leftPadding);

  std::string typeName() const override { return "ArraysCache"; }
  std::optional<std::string> serializedClassName() const override { return kSerializedClassName; }
  static std::shared_ptr<KVCache> restore(const std::vector<nd::Array>& state,
                                          const std::vector<std::string>& metaState);

  /// REQUIRES: 0 ≤ index < slotCount().
  const std::optional<nd::Array>& operator[](std::int64_t index) const;
  void setSlot(std::int64_t index, std::optional<nd::Array> value);
  const std::vector<std::optional<nd::Array>>& cache() const noexcept { return cache_; }
  void setCache(std::vector<std::optional<nd::Array>> cache) { cache_ = std::move(cache); }
  const std::optional<nd::Array>& leftPadding() const noexcept { return leftPadding_; }
  void setLeftPadding(std::optional<nd::Array> leftPadding) { leftPadding_ = std::move(leftPadding); }
  const std::optional<nd::Array>& lengths() const noexcept { return lengths_; }
  void setLengths(std::optional<nd::Array> lengths) { lengths_ = std::move(lengths); }
  const std::optional<nd::Array>& currentLengths() const noexcept { return lengths_; }
  std::optional<std::vector<std::int64_t>> leftPaddingValues() const;
  std::optional<std::vector<std::int64_t>> lengthsValues() const;
  std::int64_t slotCount() const noexcept { return static_cast<std::int64_t>(cache_.size()); }
  std::vector<std::int64_t> presentSlotIndices() const;

  std::vector<nd::Array> innerState() const override { return state(); }
  std::vector<nd::Array> state() const override;
  /// The slots become exactly the given arrays, all present.
  void setState(std::vector<nd::Array> state) override;
  std::vector<std::string> metaState() const override;
  /// Has no effect: the metadata is read by restore.
  void setMetaState(std::vector<std::string>) override {}
  std::shared_ptr<KVCache> copy() const override;
  void prepare(const std::optional<std::vector<std::int64_t>>& lengths) override;
  void prepare(const std::optional<nd::Array>& lengths) override;
  /// Ends the use of lengths and left padding.
  void finalize() override;

  /// Rows of the first present slot; else of the padding or lengths; else 1.
  std::int64_t batchSize() const;
  /// Keeps the given batch rows (an index array) of every slot and padding.
  void filter(const nd::Array& batchIndices);
  /// Appends the other cache's batch rows after this cache's.
  void extend(const ArraysCache& other);
  /// Moves padding and lengths on by `count` tokens (offset is unchanged).
  void advance(std::int64_t count);
  /// The padding mask [B, n] of a step of n positions (true at real tokens),
  /// or absent without padding or lengths. REQUIRES: n ≥ 0.
  using BaseKVCache::makeMask;
  std::optional<nd::Array> makeMask(std::int64_t n) const;

  /// Copies slots (as new array handles), offset and padding into `target`.
  void copyContents(ArraysCache& target) const;
  /// Rebuilds slots and padding from stored arrays and metadata.
  void restoreFromMetaState(const std::vector<nd::Array>& state, const std::vector<std::string>& savedMetaState);

 protected:
  std::vector<std::optional<nd::Array>> cache_;
  std::optional<nd::Array> leftPadding_;
  std::optional<nd::Array> lengths_;
};

class MambaCache : public ArraysCache {
 public:
  static constexpr const char* kSerializedClassName = "MambaCache";

  /// Slots and padding as if only some tokens of a step had been applied.
  struct SpeculativeCheckpoint {
    std::vector<std::optional<nd::Array>> state;
    std::int64_t offset = 0;
    std::optional<nd::Array> leftPadding;
    std::optional<nd::Array> lengths;
  };

  explicit MambaCache(const std::optional<std::vector<std::int64_t>>& leftPadding = std::nullopt)
      : ArraysCache(2, leftPadding) {}

  std::string typeName() const override { return "MambaCache"; }
  std::optional<std::string> serializedClassName() const override { return kSerializedClassName; }
  static std::shared_ptr<KVCache> restore(const std::vector<nd::Array>& state,
                                          const std::vector<std::string>& metaState);
  /// A copy never carries the checkpoint.
  std::shared_ptr<KVCache> copy() const override;

  /// Holds [convState, recurrentState] — the states after the first
  /// `advancedBy` tokens of the step about to be applied — with the current
  /// offset and the padding moved on by `advancedBy`; replaces any held one.
  void saveSpeculativeCheckpoint(const nd::Array& convState, const nd::Array& recurrentState, std::int64_t advancedBy);
  bool hasSpeculativeCheckpoint() const noexcept { return speculativeCheckpoint_.has_value(); }
  /// Puts the checkpoint back and drops it; false when none is held.
  bool restoreSpeculativeCheckpoint();
  void discardSpeculativeCheckpoint() { speculativeCheckpoint_.reset(); }
  const std::optional<SpeculativeCheckpoint>& speculativeCheckpoint() const noexcept { return speculativeCheckpoint_; }

 private:
  std::optional<SpeculativeCheckpoint> speculativeCheckpoint_;
};

/// The padding mask of a state-space layer for hidden states [B, L, width]:
/// the cache's makeMask(L), or absent without a cache.
std::optional<nd::Array> createSSMMask(const nd::Array& hiddenStates, const MambaCache* cache);

}  // namespace zizezuderar
