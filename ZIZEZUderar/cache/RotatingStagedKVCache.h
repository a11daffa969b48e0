// RotatingStagedKVCache: stands in for one rotating cache for the length of
// one speculative round. The round's new keys and values are staged beside
// the live cache without being written into it; attention sees the live
// window followed by the staged positions; commit(retaining:) writes only
// the accepted prefix into the live cache.
//
// Round-scoped: it has no stored form, and copying it or assigning its state
// or metaState is a programming error that stops the process. Made by the
// round machinery from a live rotating cache and dropped after the commit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZIZEZUderar/cache/KVCache.h"
#include "ZIZEZUderar/cache/RotatingKVCache.h"

namespace zizezuderar {

class RotatingStagedKVCache final : public KVCache {
 public:
  explicit RotatingStagedKVCache(std::shared_ptr<RotatingKVCache> live) : live_(std::move(live)) {}

  std::string typeName() const override { return "RotatingStagedKVCache"; }
  /// Always throws KVCacheError.
  static std::shared_ptr<KVCache> restore(const std::vector<nd::Array>& state,
                                          const std::vector<std::string>& metaState);

  const std::shared_ptr<RotatingKVCache>& live() const noexcept { return live_; }
  /// Positions staged in this round.
  std::int64_t stagedCount() const { return stagedKeys_ ? stagedKeys_->dim(2) : 0; }
  /// The staged keys and values, in order; absent while nothing is staged.
  const std::optional<nd::Array>& stagedKeys() const noexcept { return stagedKeys_; }
  const std::optional<nd::Array>& stagedValues() const noexcept { return stagedValues_; }

  /// The live cache's innerState followed by the staged arrays.
  std::vector<nd::Array> innerState() const override;
  /// The live offset plus the staged positions.
  std::int64_t offset() const override { return live_->offset() + stagedCount(); }
  std::optional<std::int64_t> maxSize() const override { return live_->maxCacheSize(); }
  /// Stages the keys and values; returns the live window (at most window − 1
  /// positions) followed by every staged position.
  KeyValues update(const nd::Array& keys, const nd::Array& values) override;
  /// The live cache's state, without the staged positions.
  std::vector<nd::Array> state() const override { return live_->state(); }
  void setState(std::vector<nd::Array> state) override;
  std::vector<std::string> metaState() const override { return live_->metaState(); }
  void setMetaState(std::vector<std::string> metaState) override;
  bool isTrimmable() const override { return false; }
  std::int64_t maxTrimCount() const override { return 0; }
  bool isTrimmableAfter(std::int64_t) const override { return false; }
  std::int64_t trim(std::int64_t) override { return 0; }
  /// The live cache's mask for n new tokens.
  nd::fast::MaskMode makeMask(std::int64_t n, std::optional<std::int64_t> windowSize, bool returnArray) const override {
    return live_->makeMask(n, windowSize, returnArray);
  }
  std::shared_ptr<KVCache> copy() const override;
  void prepare(const std::optional<std::vector<std::int64_t>>& lengths) override { live_->prepare(lengths); }
  void prepare(const std::optional<nd::Array>& lengths) override { live_->prepare(lengths); }
  void finalize() override { live_->finalize(); }

  /// Writes the first min(staged, max(count, 0)) staged positions into the
  /// live cache and clears the staging.
  void commit(std::int64_t retaining);

 private:
  std::shared_ptr<RotatingKVCache> live_;
  std::optional<nd::Array> stagedKeys_;
  std::optional<nd::Array> stagedValues_;
};

}  // namespace zizezuderar
