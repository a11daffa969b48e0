#include "ZIZEZUderar/cache/RotatingStagedKVCache.h"

#include <algorithm>

#include "ZIZEZUderar/ProgrammingError.h"
#include "ZIZEZUderar/cache/PromptCacheInteger.h"
#include "array/Ops.h"

namespace zizezuderar {

std::shared_ptr<KVCache> RotatingStagedKVCache::restore(const std::vector<nd::Array>&,
                                                        const std::vector<std::string>&) {
  throwNotRestorable("RotatingStagedKVCache");
}

std::vector<nd::Array> RotatingStagedKVCache::innerState() const {
  std::vector<nd::Array> arrays = live_->innerState();
  if (stagedKeys_) arrays.push_back(*stagedKeys_);
  if (stagedValues_) arrays.push_back(*stagedValues_);
  return arrays;
}

KeyValues RotatingStagedKVCache::update(const nd::Array& keys, const nd::Array& values) {
  stagedKeys_ = stagedKeys_ ? nd::concatenate({*stagedKeys_, keys}, 2) : keys;
  stagedValues_ = stagedValues_ ? nd::concatenate({*stagedValues_, values}, 2) : values;
  const std::int64_t windowTail = std::min(live_->offset(), live_->maxCacheSize() - 1);
  if (windowTail > 0) {
    if (const std::optional<KeyValues> view = live_->logicalView(windowTail)) {
      return {nd::concatenate({view->keys, *stagedKeys_}, 2), nd::concatenate({view->values, *stagedValues_}, 2)};
    }
  }
  return {*stagedKeys_, *stagedValues_};
}

void RotatingStagedKVCache::setState(std::vector<nd::Array> state) {
  stopOnProgrammingError("RotatingStagedKVCache is round-scoped and cannot be restored from state (" +
                         decimalText(static_cast<std::int64_t>(state.size())) + " arrays)");
}

void RotatingStagedKVCache::setMetaState(std::vector<std::string> metaState) {
  stopOnProgrammingError("RotatingStagedKVCache is round-scoped and cannot be restored from metaState (" +
                         decimalText(static_cast<std::int64_t>(metaState.size())) + " values)");
}

std::shared_ptr<KVCache> RotatingStagedKVCache::copy() const {
  stopOnProgrammingError("RotatingStagedKVCache is round-scoped and cannot be copied");
}

void RotatingStagedKVCache::commit(std::int64_t retaining) {
  if (stagedKeys_ && stagedValues_) {
    const std::int64_t accepted = std::min(stagedCount(), std::max<std::int64_t>(retaining, 0));
    if (accepted > 0) {
      live_->update(nd::sliceAxis(*stagedKeys_, 2, 0, accepted), nd::sliceAxis(*stagedValues_, 2, 0, accepted));
    }
  }
  stagedKeys_.reset();
  stagedValues_.reset();
}

}  // namespace zizezuderar
