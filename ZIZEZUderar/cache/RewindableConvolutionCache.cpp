#include "ZIZEZUderar/cache/RewindableConvolutionCache.h"

#include <algorithm>

#include "ZIZEZUderar/ProgrammingError.h"
#include "ZIZEZUderar/cache/CacheList.h"
#include "ZIZEZUderar/cache/StoredCacheChecks.h"
#include "ZIZEZUderar/cache/PromptCacheInteger.h"
#include "array/Ops.h"

namespace zizezuderar {
namespace {

constexpr const char* kCorruptStateMessage =
    "Corrupt prompt cache: invalid RewindableConvolutionCache state or metadata.";

}  // namespace

RewindableConvolutionCache::RewindableConvolutionCache(std::int64_t stateLength, std::int64_t rollbackCapacity)
    : stateLength_(stateLength), rollbackCapacity_(rollbackCapacity) {
  if (stateLength <= 0 || rollbackCapacity <= 0) {
    stopOnProgrammingError("RewindableConvolutionCache needs a state length and a rollback capacity above 0");
  }
}

void RewindableConvolutionCache::record(const nd::Array& input, const nd::Array& initialState,
                                        const nd::Array& currentState) {
  if (slotCount() < 2) stopOnProgrammingError("RewindableConvolutionCache needs its two slots");
  const nd::Array history = nd::concatenate({cache_[1] ? *cache_[1] : initialState, input}, 1);
  const std::int64_t kept = std::min(stateLength_ + rollbackCapacity_, history.dim(1));
  cache_[0] = currentState;
  cache_[1] = nd::contiguous(nd::sliceAxis(history, 1, history.dim(1) - kept, history.dim(1)));
  setOffset(offset() + input.dim(1));
  advance(input.dim(1));
}

std::int64_t RewindableConvolutionCache::rewindablePositions() const {
  if (slotCount() < 2) stopOnProgrammingError("RewindableConvolutionCache needs its two slots");
  if (!cache_[1]) return 0;
  return std::min(cache_[1]->dim(1) - stateLength_, offset());
}

std::int64_t RewindableConvolutionCache::maxTrimCount() const {
  return std::max<std::int64_t>(0, rewindablePositions());
}

std::int64_t RewindableConvolutionCache::trim(std::int64_t count) {
  if (count <= 0 || slotCount() < 2 || !cache_[1]) return 0;
  if (rewindablePositions() < count) return 0;
  const nd::Array& history = *cache_[1];
  const nd::Array kept = nd::sliceAxis(history, 1, 0, history.dim(1) - count);
  cache_[0] = nd::contiguous(nd::sliceAxis(kept, 1, kept.dim(1) - stateLength_, kept.dim(1)));
  cache_[1] = nd::contiguous(kept);
  setOffset(offset() - count);
  return count;
}

std::vector<std::string> RewindableConvolutionCache::metaState() const {
  return {decimalText(offset()), decimalText(stateLength_), decimalText(rollbackCapacity_), decimalText(slotCount()),
          joinDecimal(presentSlotIndices())};
}

std::shared_ptr<KVCache> RewindableConvolutionCache::copy() const {
  auto copied = std::make_shared<RewindableConvolutionCache>(stateLength_, rollbackCapacity_);
  copyContents(*copied);
  return copied;
}

std::shared_ptr<KVCache> RewindableConvolutionCache::restore(const std::vector<nd::Array>& state,
                                                             const std::vector<std::string>& metaState) {
  if (metaState.size() != 5) throw KVCacheError(kCorruptStateMessage);
  const auto offset = parseDecimalInteger(metaState[0]);
  const auto stateLength = parseDecimalInteger(metaState[1]);
  const auto rollbackCapacity = parseDecimalInteger(metaState[2]);
  const auto slotCount = parseDecimalInteger(metaState[3]);
  if (!offset || !stateLength || !rollbackCapacity || !slotCount || *slotCount != 2 || *offset < 0 ||
      *stateLength < 1 || *rollbackCapacity < 1) {
    throw KVCacheError(kCorruptStateMessage);
  }
  if (!std::all_of(state.begin(), state.end(), [](const nd::Array& a) { return a.ndim() == 3; })) {
    throw KVCacheError(kCorruptStateMessage);
  }
  const std::vector<std::int64_t> slots = splitDecimal(metaState[4]);
  if (slots.size() != state.size() ||
      !std::all_of(slots.begin(), slots.end(), [](std::int64_t slot) { return slot == 0 || slot == 1; })) {
    throw KVCacheError("Corrupt prompt cache: invalid RewindableConvolutionCache slots.");
  }
  checkStoredConvolution(*stateLength, *rollbackCapacity);
  auto cache = std::make_shared<RewindableConvolutionCache>(*stateLength, *rollbackCapacity);
  for (std::size_t j = 0; j < slots.size(); ++j) cache->setSlot(slots[j], state[j]);
  cache->setOffset(*offset);
  return cache;
}

bool canRewindConvolutionCache(const KVCache& cache, std::int64_t positions) {
  if (const auto* convolution = dynamic_cast<const RewindableConvolutionCache*>(&cache)) {
    if (positions < 0) return false;
    if (positions == 0) return true;
    if (!(*convolution)[1]) return false;
    return std::min((*convolution)[1]->dim(1) - convolution->stateLength(), convolution->offset()) >= positions;
  }
  if (const auto* list = dynamic_cast<const CacheList*>(&cache)) {
    for (const auto& child : list->caches()) {
      if (!canRewindConvolutionCache(*child, positions)) return false;
    }
    return true;
  }
  return true;
}

}  // namespace zizezuderar
