#include "ZIZEZUderar/cacheplan/KVCacheRound.h"

#include "array/Ops.h"

namespace zizezuderar {

bool RotatingRestorePoint::canRestore(const KVCache& cache) const {
  return dynamic_cast<const RotatingKVCache*>(&cache) != nullptr;
}

bool RotatingRestorePoint::restore(KVCache& cache, std::int64_t retaining) const {
  auto* rotating = dynamic_cast<RotatingKVCache*>(&cache);
  if (!rotating) return false;
  rotating->setState(state_);
  rotating->setMetaState(metaState_);
  if (retaining > 0 && replay_) {
    rotating->update(nd::sliceAxis(replay_->keys, 2, 0, retaining), nd::sliceAxis(replay_->values, 2, 0, retaining));
  }
  return true;
}

std::int64_t KVCacheRoundStrategy::emittedLength() const {
  const auto bound = attentionBound();
  const std::int64_t offset = liveOffset();
  return bound && *bound < offset ? *bound : offset;
}

void AppendOnlyRoundStrategy::commit(std::int64_t retaining) {
  const std::int64_t written = writtenPositions();
  if (retaining >= 1 && retaining < written) {
    live_->trim(written - retaining);
  } else if (retaining <= 0 && written >= 1) {
    live_->trim(written);
  }
}

std::shared_ptr<KVCacheLeafRestorePoint> RotatingRoundStrategy::makeRestorePoint(std::int64_t retaining) const {
  if (live_->isTrimmableAfter(retaining)) return nullptr;
  const auto state = live_->state();
  if (state.size() != 2) return nullptr;
  std::optional<KeyValues> replay;
  if (staged_->stagedKeys() && staged_->stagedValues()) {
    replay = KeyValues{*staged_->stagedKeys(), *staged_->stagedValues()};
  }
  return std::make_shared<RotatingRestorePoint>(std::vector<nd::Array>{nd::copy(state[0]), nd::copy(state[1])},
                                                live_->metaState(), std::move(replay));
}

KVCacheRound::KVCacheRound(std::vector<std::shared_ptr<KVCacheRoundStrategy>> strategies,
                           std::int64_t maximumPositions)
    : strategies_(std::move(strategies)), maximumPositions_(maximumPositions) {
  for (const auto& strategy : strategies_) caches_.push_back(strategy->presented());
}

}  // namespace zizezuderar
