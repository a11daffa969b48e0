// Speculative cache rounds: a verification pass writes keys and values for
// every proposed token into every layer, and afterwards only an accepted
// prefix may stay. A round, opened on a KVCacheStorage, decides per layer how
// it takes part: append-only layers are written directly and trimmed back at
// the commit; a rotating layer is presented as a staged cache that holds the
// block beside the live cache and writes only the kept prefix. A commit may
// leave restore points so that the last committed positions can be taken
// back later (KVCacheStorage::rewindLastRound).
//
// Rounds are created only by KVCacheStorage::beginRound and belong to the
// one task that runs the generation; they hold no locks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZIZEZUderar/cache/KVCache.h"
#include "ZIZEZUderar/cache/RotatingKVCache.h"
#include "ZIZEZUderar/cache/RotatingStagedKVCache.h"

namespace zizezuderar {

/// What is needed to undo a commit of one layer later.
class KVCacheLeafRestorePoint {
 public:
  virtual ~KVCacheLeafRestorePoint() = default;
  virtual bool canRestore(const KVCache& cache) const = 0;
  /// Puts the cache back and writes the first `retaining` positions again;
  /// false when the point does not apply to the cache.
  virtual bool restore(KVCache& cache, std::int64_t retaining) const = 0;
};

/// A rotating cache as it was before a round wrote into it, and the round's
/// staged keys and values to replay.
class RotatingRestorePoint final : public KVCacheLeafRestorePoint {
 public:
  RotatingRestorePoint(std::vector<nd::Array> state, std::vector<std::string> metaState,
                       std::optional<KeyValues> replay)
      : state_(std::move(state)), metaState_(std::move(metaState)), replay_(std::move(replay)) {}

  bool canRestore(const KVCache& cache) const override;
  bool restore(KVCache& cache, std::int64_t retaining) const override;

 private:
  std::vector<nd::Array> state_;
  std::vector<std::string> metaState_;
  std::optional<KeyValues> replay_;
};

/// How one top-level cache of a storage takes part in a round.
class KVCacheRoundStrategy {
 public:
  virtual ~KVCacheRoundStrategy() = default;
  /// The cache's index in the storage's list.
  virtual std::int64_t slot() const = 0;
  /// The cache the model uses for this layer during the round.
  virtual std::shared_ptr<KVCache> presented() const = 0;
  virtual std::int64_t writtenPositions() const = 0;
  virtual std::int64_t liveOffset() const = 0;
  /// The most positions the layer shows to attention; absent: unbounded.
  virtual std::optional<std::int64_t> attentionBound() const = 0;
  /// Keeps the first `retaining` written positions and drops the rest.
  virtual void commit(std::int64_t retaining) = 0;
  /// What undoing a commit of `retaining` positions needs; null when
  /// trimming suffices or nothing can be saved.
  virtual std::shared_ptr<KVCacheLeafRestorePoint> makeRestorePoint(std::int64_t retaining) const = 0;
  /// The positions the layer shows to attention: liveOffset capped by
  /// attentionBound.
  std::int64_t emittedLength() const;
};

class AppendOnlyRoundStrategy final : public KVCacheRoundStrategy {
 public:
  AppendOnlyRoundStrategy(std::int64_t slot, std::shared_ptr<KVCache> live)
      : slot_(slot), live_(std::move(live)), startOffset_(live_->offset()) {}

  std::int64_t slot() const override { return slot_; }
  std::shared_ptr<KVCache> presented() const override { return live_; }
  std::int64_t writtenPositions() const override { return live_->offset() - startOffset_; }
  std::int64_t liveOffset() const override { return live_->offset(); }
  std::optional<std::int64_t> attentionBound() const override { return live_->maxSize(); }
  void commit(std::int64_t retaining) override;
  std::shared_ptr<KVCacheLeafRestorePoint> makeRestorePoint(std::int64_t) const override { return nullptr; }

 private:
  std::int64_t slot_;
  std::shared_ptr<KVCache> live_;
  std::int64_t startOffset_;
};

class RotatingRoundStrategy final : public KVCacheRoundStrategy {
 public:
  RotatingRoundStrategy(std::int64_t slot, std::shared_ptr<RotatingKVCache> live)
      : slot_(slot), live_(live), staged_(std::make_shared<RotatingStagedKVCache>(std::move(live))) {}

  std::int64_t slot() const override { return slot_; }
  std::shared_ptr<KVCache> presented() const override { return staged_; }
  std::int64_t writtenPositions() const override { return staged_->stagedCount(); }
  std::int64_t liveOffset() const override { return live_->offset(); }
  std::optional<std::int64_t> attentionBound() const override { return live_->maxCacheSize(); }
  void commit(std::int64_t retaining) override { staged_->commit(retaining); }
  std::shared_ptr<KVCacheLeafRestorePoint> makeRestorePoint(std::int64_t retaining) const override;

 private:
  std::int64_t slot_;
  std::shared_ptr<RotatingKVCache> live_;
  std::shared_ptr<RotatingStagedKVCache> staged_;
};

class KVCacheRound {
 public:
  const std::vector<std::shared_ptr<KVCacheRoundStrategy>>& strategies() const noexcept { return strategies_; }
  /// The caches the model must run on during the round, one per layer.
  const KVCacheArray& caches() const noexcept { return caches_; }
  std::int64_t maximumPositions() const noexcept { return maximumPositions_; }

 private:
  friend class KVCacheStorage;
  KVCacheRound(std::vector<std::shared_ptr<KVCacheRoundStrategy>> strategies, std::int64_t maximumPositions);

  std::vector<std::shared_ptr<KVCacheRoundStrategy>> strategies_;
  KVCacheArray caches_;
  std::int64_t maximumPositions_;
};

struct KVCacheRoundCommit {
  std::int64_t committedPositions = 0;
  std::int64_t discardedPositions = 0;
  /// Per strategy, in order, the positions it shows after the commit.
  std::vector<std::int64_t> emittedLengths;

  bool operator==(const KVCacheRoundCommit&) const = default;
};

}  // namespace zizezuderar
