// KVCacheStorage: the owner of one generation's caches, with the plan they
// follow, the number of tokens they have processed, whether applying the
// plan can still change anything, and the speculative round in progress.
// Every change of the list goes through the storage so that these stay
// consistent.
//
// Contract: while a round is open the list may not be assigned, trimmed,
// copied, validated or have the plan applied; misuse of that kind, negative
// counts, a trim or rewind beyond the processed tokens, and committing a
// round that is not the open one are programming errors that stop the
// process. A refused round is only an absent result.
//
// Threads: none of its own; the task that runs the generation uses it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ZIZEZUderar/cache/KVCache.h"
#include "ZIZEZUderar/cacheplan/KVCachePlan.h"
#include "ZIZEZUderar/cacheplan/KVCacheRound.h"

namespace zizezuderar {

class KVCacheStorage final {
 public:
  /// Without a count, the smallest offset among the attention leaves (or
  /// among all leaves when none is attention; 0 for no leaves).
  KVCacheStorage(KVCacheArray cache, KVCachePlan plan, std::optional<std::int64_t> processedTokenCount);

  const KVCacheArray& cache() const noexcept { return cache_; }
  /// Assigns the list: forgets the last round and the terminal flag.
  void replace(KVCacheArray cache);
  const KVCachePlan& plan() const noexcept { return plan_; }
  bool isApplicationTerminal() const noexcept { return isApplicationTerminal_; }
  std::int64_t processedTokenCount() const noexcept { return processedTokenCount_; }
  bool roundIsOpen() const noexcept { return openRound_ != nullptr; }

  /// Each cache copied, the same plan, flag and count, no rounds.
  std::unique_ptr<KVCacheStorage> copy() const;
  /// Trims the caches (as trimPromptCache); returns the positions removed.
  std::int64_t trim(std::int64_t count);
  /// Rewinds the caches (as rewindSpeculativePromptCache).
  std::int64_t rewindSpeculative(std::int64_t count);
  /// Counts tokens fed to the caches outside a round.
  void commitProcessedTokens(std::int64_t count);
  /// The positions layer `index` shows for the processed tokens.
  std::int64_t emittedLength(std::int64_t index) const;
  /// Every attention leaf's offset equals the processed-token count.
  bool nativeAttentionOffsetsAreAligned() const;

  /// Opens a round for at most `maximumPositions` positions; absent when a
  /// layer can take part neither by trimming nor by staging.
  std::shared_ptr<KVCacheRound> beginRound(std::int64_t maximumPositions);
  /// Keeps the first `retaining` written positions of every layer.
  KVCacheRoundCommit commit(const std::shared_ptr<KVCacheRound>& round, std::int64_t retaining);
  KVCacheRoundCommit rollback(const std::shared_ptr<KVCacheRound>& round) { return commit(round, 0); }
  /// Takes back up to `count` positions of the last committed round (a
  /// plain trim when it left nothing to restore); returns how many.
  std::int64_t rewindLastRound(std::int64_t count);

 private:
  friend class KVCachePlan;

  struct LeafRewind {
    std::int64_t slot;
    std::shared_ptr<KVCacheLeafRestorePoint> point;
  };
  struct CompletedRound {
    std::int64_t committedPositions;
    std::vector<LeafRewind> leaves;
  };

  void requireNoOpenRound(const char* operation) const;
  void requireFollows(const KVCachePlan& plan) const;
  void addProcessed(std::int64_t count);

  KVCacheArray cache_;
  KVCachePlan plan_;
  bool isApplicationTerminal_ = false;
  std::shared_ptr<KVCacheRound> openRound_;
  std::optional<CompletedRound> lastRound_;
  std::int64_t processedTokenCount_ = 0;
};

}  // namespace zizezuderar
