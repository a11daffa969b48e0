// RewindableConvolutionCache: the state of a short causal convolution that
// can be taken back by a few positions after a rejected speculative step.
//
// Beside the current convolution state (slot 0, [B, stateLength, C]) it keeps
// a bounded history of raw inputs (slot 1, at most stateLength +
// rollbackCapacity positions, oldest first); the state at an earlier position
// is the last stateLength inputs before it. Arrays are [B, T, C], axis 1 time.
//
// Stored form: class name "RewindableConvolutionCache"; state the present
// slots; metaState [offset, stateLength, rollbackCapacity, slot count (2),
// present indices joined by ","]. Padding is not stored.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ZIZEZUderar/cache/ArraysCache.h"

namespace zizezuderar {

class RewindableConvolutionCache : public MambaCache {
 public:
  static constexpr const char* kSerializedClassName = "RewindableConvolutionCache";

  /// REQUIRES: stateLength > 0 and rollbackCapacity > 0.
  RewindableConvolutionCache(std::int64_t stateLength, std::int64_t rollbackCapacity);

  std::string typeName() const override { return "RewindableConvolutionCache"; }
  std::optional<std::string> serializedClassName() const override { return kSerializedClassName; }
  /// Throws KVCacheError for malformed stored data.
  static std::shared_ptr<KVCache> restore(const std::vector<nd::Array>& state,
                                          const std::vector<std::string>& metaState);

  std::int64_t stateLength() const noexcept { return stateLength_; }
  std::int64_t rollbackCapacity() const noexcept { return rollbackCapacity_; }

  /// After a step: `input` [B, n, C] the step's convolution inputs,
  /// `initialState` the state before it (slot 0, or zeros when empty),
  /// `currentState` the state after it.
  void record(const nd::Array& input, const nd::Array& initialState, const nd::Array& currentState);

  std::vector<std::string> metaState() const override;
  bool isTrimmable() const override { return true; }
  std::int64_t maxTrimCount() const override;
  /// True for 0 ≤ count ≤ rollbackCapacity.
  bool isTrimmableAfter(std::int64_t count) const override { return count >= 0 && count <= rollbackCapacity_; }
  /// Takes back `count` positions, all or nothing; returns count or 0.
  std::int64_t trim(std::int64_t count) override;
  std::shared_ptr<KVCache> copy() const override;

 private:
  /// Positions the history can give back: min(history − stateLength, offset).
  std::int64_t rewindablePositions() const;

  std::int64_t stateLength_;
  std::int64_t rollbackCapacity_;
};

/// Whether every rewindable convolution cache in `cache` (also inside cache
/// lists) can take back `positions` positions; true for other caches.
bool canRewindConvolutionCache(const KVCache& cache, std::int64_t positions);

}  // namespace zizezuderar
