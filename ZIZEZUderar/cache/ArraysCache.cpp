#include "ZIZEZUderar/cache/ArraysCache.h"

#include "ZIZEZUderar/ProgrammingError.h"
#include "ZIZEZUderar/cache/StoredCacheChecks.h"
#include "ZIZEZUderar/cache/PromptCacheInteger.h"
#include "array/Ops.h"

namespace zizezuderar {
namespace {

nd::Array integerArray(const std::vector<std::int64_t>& values) {
  return nd::fromVector(values, {static_cast<std::int64_t>(values.size())});
}

std::optional<nd::Array> integerArray(const std::optional<std::vector<std::int64_t>>& values) {
  if (!values) return std::nullopt;
  return integerArray(*values);
}

std::optional<std::vector<std::int64_t>> valuesOf(const std::optional<nd::Array>& array) {
  if (!array) return std::nullopt;
  return array->toVector<std::int64_t>();
}

std::optional<nd::Array> minus(const std::optional<nd::Array>& array, std::int64_t count) {
  if (!array) return std::nullopt;
  return *array - count;
}

// The metadata array at `position`: absent when missing or empty.
std::optional<nd::Array> metadataArray(const std::vector<std::string>& texts, std::size_t position) {
  if (position >= texts.size() || texts[position].empty()) return std::nullopt;
  return integerArray(splitDecimal(texts[position]));
}

// Joins two per-row arrays along the batch axis; a missing side becomes zeros
// shaped like the present one, with its own row count.
std::optional<nd::Array> joinRows(const std::optional<nd::Array>& first, std::int64_t firstRows,
                                  const std::optional<nd::Array>& second, std::int64_t secondRows) {
  if (!first && !second) return std::nullopt;
  const nd::Array& reference = first ? *first : *second;
  const auto zerosFor = [&reference](std::int64_t rows) {
    nd::Shape shape = reference.shape();
    shape[0] = rows;
    return nd::zeros(shape, reference.dtype());
  };
  return nd::concatenate({first ? *first : zerosFor(firstRows), second ? *second : zerosFor(secondRows)}, 0);
}

}  // namespace

ArraysCache::ArraysCache(std::int64_t size, const std::optional<std::vector<std::int64_t>>& leftPadding)
    : leftPadding_(integerArray(leftPadding)) {
  if (size < 0) stopOnProgrammingError("ArraysCache needs a slot count ≥ 0");
  cache_.resize(static_cast<std::size_t>(size));
}

const std::optional<nd::Array>& ArraysCache::operator[](std::int64_t index) const {
  if (index < 0 || index >= slotCount()) stopOnProgrammingError("ArraysCache slot index out of range");
  return cache_[static_cast<std::size_t>(index)];
}

void ArraysCache::setSlot(std::int64_t index, std::optional<nd::Array> value) {
  if (index < 0 || index >= slotCount()) stopOnProgrammingError("ArraysCache slot index out of range");
  cache_[static_cast<std::size_t>(index)] = std::move(value);
}

std::optional<std::vector<std::int64_t>> ArraysCache::leftPaddingValues() const { return valuesOf(leftPadding_); }
std::optional<std::vector<std::int64_t>> ArraysCache::lengthsValues() const { return valuesOf(lengths_); }

std::vector<std::int64_t> ArraysCache::presentSlotIndices() const {
  std::vector<std::int64_t> indices;
  for (std::size_t i = 0; i < cache_.size(); ++i) {
    if (cache_[i]) indices.push_back(static_cast<std::int64_t>(i));
  }
  return indices;
}

std::vector<nd::Array> ArraysCache::state() const {
  std::vector<nd::Array> arrays;
  for (const auto& slot : cache_) {
    if (slot) arrays.push_back(*slot);
  }
  return arrays;
}

void ArraysCache::setState(std::vector<nd::Array> state) { cache_.assign(state.begin(), state.end()); }

std::vector<std::string> ArraysCache::metaState() const {
  std::vector<std::string> texts{decimalText(slotCount()), joinDecimal(presentSlotIndices())};
  if (leftPadding_ || lengths_) texts.push_back(leftPadding_ ? joinDecimal(*leftPaddingValues()) : "");
  if (lengths_) texts.push_back(joinDecimal(*lengthsValues()));
  return texts;
}

std::shared_ptr<KVCache> ArraysCache::restore(const std::vector<nd::Array>& state,
                                              const std::vector<std::string>& metaState) {
  checkStoredSlotCount(state, metaState, std::nullopt, kSerializedClassName);
  auto cache = std::make_shared<ArraysCache>(0, std::nullopt);
  cache->restoreFromMetaState(state, metaState);
  return cache;
}

void ArraysCache::restoreFromMetaState(const std::vector<nd::Array>& state,
                                       const std::vector<std::string>& savedMetaState) {
  const std::optional<std::int64_t> slotCount =
      savedMetaState.size() >= 2 ? parseDecimalInteger(savedMetaState[0]) : std::nullopt;
  if (!slotCount) {
    setState(state);
    return;
  }
  // A negative count read from a file means no slots.
  cache_.assign(static_cast<std::size_t>(std::max<std::int64_t>(*slotCount, 0)), std::nullopt);
  const std::vector<std::int64_t> present = splitDecimal(savedMetaState[1]);
  for (std::size_t j = 0; j < present.size(); ++j) {
    if (present[j] >= 0 && present[j] < this->slotCount() && j < state.size()) {
      cache_[static_cast<std::size_t>(present[j])] = state[j];
    }
  }
  leftPadding_ = metadataArray(savedMetaState, 2);
  lengths_ = metadataArray(savedMetaState, 3);
}

void ArraysCache::copyContents(ArraysCache& target) const {
  target.cache_.clear();
  for (const auto& slot : cache_) {
    target.cache_.push_back(slot ? std::optional<nd::Array>(slot->index({nd::ellipsis})) : std::nullopt);
  }
  target.setOffset(offset());
  target.leftPadding_ = leftPadding_;
  target.lengths_ = lengths_;
}

std::shared_ptr<KVCache> ArraysCache::copy() const {
  auto copied = std::make_shared<ArraysCache>(slotCount(), std::nullopt);
  copyContents(*copied);
  return copied;
}

void ArraysCache::prepare(const std::optional<std::vector<std::int64_t>>& lengths) { lengths_ = integerArray(lengths); }
void ArraysCache::prepare(const std::optional<nd::Array>& lengths) { lengths_ = lengths; }

void ArraysCache::finalize() {
  lengths_.reset();
  leftPadding_.reset();
}

std::int64_t ArraysCache::batchSize() const {
  for (const auto& slot : cache_) {
    if (slot) return slot->dim(0);
  }
  if (leftPadding_) return leftPadding_->size();
  if (lengths_) return lengths_->size();
  return 1;
}

void ArraysCache::filter(const nd::Array& batchIndices) {
  const auto pick = [&batchIndices](std::optional<nd::Array>& array) {
    if (array) array = nd::take(*array, batchIndices, 0);
  };
  for (auto& slot : cache_) pick(slot);
  pick(leftPadding_);
  pick(lengths_);
}

void ArraysCache::extend(const ArraysCache& other) {
  const std::int64_t rows = batchSize();
  const std::int64_t otherRows = other.batchSize();
  std::vector<std::optional<nd::Array>> joined;
  for (std::size_t i = 0; i < std::min(cache_.size(), other.cache_.size()); ++i) {
    joined.push_back(joinRows(cache_[i], rows, other.cache_[i], otherRows));
  }
  cache_ = std::move(joined);
  leftPadding_ = joinRows(leftPadding_, rows, other.leftPadding_, otherRows);
  lengths_ = joinRows(lengths_, rows, other.lengths_, otherRows);
}

void ArraysCache::advance(std::int64_t count) {
  lengths_ = minus(lengths_, count);
  leftPadding_ = minus(leftPadding_, count);
}

std::optional<nd::Array> ArraysCache::makeMask(std::int64_t n) const {
  if (n < 0) stopOnProgrammingError("ArraysCache mask needs a step length ≥ 0");
  const nd::Array positions = nd::arange(n, nd::Dtype::int64);
  if (leftPadding_) return positions >= leftPadding_->expandDims(1);
  if (lengths_) return positions < lengths_->expandDims(1);
  return std::nullopt;
}

std::shared_ptr<KVCache> MambaCache::restore(const std::vector<nd::Array>& state,
                                             const std::vector<std::string>& metaState) {
  checkStoredSlotCount(state, metaState, 2, kSerializedClassName);
  auto cache = std::make_shared<MambaCache>();
  cache->restoreFromMetaState(state, metaState);
  return cache;
}

std::shared_ptr<KVCache> MambaCache::copy() const {
  auto copied = std::make_shared<MambaCache>();
  copyContents(*copied);
  return copied;
}

void MambaCache::saveSpeculativeCheckpoint(const nd::Array& convState, const nd::Array& recurrentState,
                                           std::int64_t advancedBy) {
  speculativeCheckpoint_ = SpeculativeCheckpoint{
      {convState, recurrentState}, offset(), minus(leftPadding_, advancedBy), minus(lengths_, advancedBy)};
}

bool MambaCache::restoreSpeculativeCheckpoint() {
  if (!speculativeCheckpoint_) return false;
  cache_ = speculativeCheckpoint_->state;
  setOffset(speculativeCheckpoint_->offset);
  leftPadding_ = speculativeCheckpoint_->leftPadding;
  lengths_ = speculativeCheckpoint_->lengths;
  speculativeCheckpoint_.reset();
  return true;
}

std::optional<nd::Array> createSSMMask(const nd::Array& hiddenStates, const MambaCache* cache) {
  if (!cache) return std::nullopt;
  return cache->makeMask(hiddenStates.dim(1));
}

}  // namespace zizezuderar
