#include "ZIZEZUderar/cache/ChunkedKVCache.h"

#include <algorithm>

#include "ZIZEZUderar/ProgrammingError.h"
#include "ZIZEZUderar/cache/StoredCacheChecks.h"
#include "ZIZEZUderar/cache/PromptCacheInteger.h"
#include "array/Ops.h"

namespace zizezuderar {

std::shared_ptr<KVCache> ChunkedKVCache::restore(const std::vector<nd::Array>& state,
                                                 const std::vector<std::string>& metaState) {
  const bool shapeValid = (state.empty() || state.size() == 2) && metaState.size() == 2 &&
                          std::all_of(state.begin(), state.end(), [](const nd::Array& a) { return a.ndim() == 4; });
  if (!shapeValid) throw KVCacheError("Corrupt prompt cache: invalid ChunkedKVCache state or metadata shape.");
  std::optional<std::int64_t> chunkSize;
  if (metaState[0] != "None") chunkSize = promptCacheInteger(metaState[0], kSerializedClassName);
  checkStoredChunked(chunkSize, promptCacheInteger(metaState[1], kSerializedClassName));
  checkStoredKeyValues(state, kSerializedClassName);
  auto cache = std::make_shared<ChunkedKVCache>(chunkSize);
  if (!state.empty()) cache->setState(state);
  cache->setMetaState(metaState);
  return cache;
}

KeyValues ChunkedKVCache::update(const nd::Array& keys, const nd::Array& values) {
  const std::int64_t previous = offset() - startPosition_;
  setOffset(offset() + keys.dim(2));
  return writeAt(previous, keys, values);
}

std::optional<KeyValues> ChunkedKVCache::currentKeyValues() const {
  if (!keys_ || !values_) return std::nullopt;
  const std::int64_t length = std::min(keys_->dim(2), offset() - startPosition_);
  return KeyValues{nd::sliceAxis(*keys_, 2, 0, length), nd::sliceAxis(*values_, 2, 0, length)};
}

std::vector<std::string> ChunkedKVCache::metaState() const {
  return {chunkSize_ ? decimalText(*chunkSize_) : "None", decimalText(startPosition_)};
}

void ChunkedKVCache::setMetaState(std::vector<std::string> metaState) {
  if (metaState.size() != 2) stopOnProgrammingError("ChunkedKVCache metaState must have exactly 2 values");
  chunkSize_ = metaState[0] == "None" ? std::nullopt : parseDecimalInteger(metaState[0]);
  startPosition_ = parseDecimalInteger(metaState[1]).value_or(0);
}

std::int64_t ChunkedKVCache::trim(std::int64_t count) {
  const std::int64_t removed = std::min(std::max<std::int64_t>(count, 0), offset() - startPosition_);
  setOffset(offset() - removed);
  return removed;
}

std::shared_ptr<KVCache> ChunkedKVCache::copy() const {
  auto copied = std::make_shared<ChunkedKVCache>(chunkSize_);
  copied->setStep(step_);
  std::vector<nd::Array> arrays = state();
  // Buffers are written in place, so a copy owns its own.
  for (auto& array : arrays) array = nd::copy(array);
  if (!arrays.empty()) copied->setState(std::move(arrays));
  copied->setMetaState(metaState());
  // The state's length is not the offset once front positions were dropped;
  // the copy counts the same tokens as this cache.
  copied->setOffset(offset());
  return copied;
}

void ChunkedKVCache::maybeTrimFront() {
  if (!keys_ || !chunkSize_) return;
  const std::int64_t length = keys_->dim(2);
  if (length < *chunkSize_) return;
  startPosition_ += length - *chunkSize_;
  keys_ = nd::sliceAxis(*keys_, 2, length - *chunkSize_, length);
  if (values_) values_ = nd::sliceAxis(*values_, 2, length - *chunkSize_, length);
}

}  // namespace zizezuderar
