#include "ZIZEZUderar/cache/RotatingKVCache.h"

#include <algorithm>
#include <limits>

#include "ZIZEZUderar/ProgrammingError.h"
#include "ZIZEZUderar/cache/AttentionMask.h"
#include "ZIZEZUderar/cache/StoredCacheChecks.h"
#include "ZIZEZUderar/cache/PromptCacheInteger.h"
#include "array/Ops.h"

namespace zizezuderar {
namespace {

constexpr std::int64_t kLargestCount = std::numeric_limits<std::int64_t>::max();

nd::Array positions(const nd::Array& v, std::int64_t start, std::int64_t stop) {
  return nd::sliceAxis(v, 2, start, stop);
}

bool sumFits(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  return !__builtin_add_overflow(a, b, &sum);
}

// The reserve text of an eight-text layout: an integer ≥ 0 whose sum with
// the window fits.
std::optional<std::int64_t> readRewindCapacity(const std::string& text, std::int64_t maxSize) {
  const std::optional<std::int64_t> reserve = parseDecimalInteger(text);
  if (!reserve || *reserve < 0 || !sumFits(maxSize, *reserve)) return std::nullopt;
  return reserve;
}

}  // namespace

std::string capacityOriginName(CapacityOrigin origin) {
  return origin == CapacityOrigin::requested ? "requested" : "modelNative";
}

std::optional<CapacityOrigin> capacityOriginFromName(const std::string& name) {
  if (name == "modelNative") return CapacityOrigin::modelNative;
  if (name == "requested") return CapacityOrigin::requested;
  return std::nullopt;
}

RotatingKVCache::RotatingKVCache(std::int64_t maxSize, std::int64_t keep, std::int64_t step,
                                 std::int64_t rewindCapacity)
    : keep_(keep), maxCacheSize_(maxSize), step_(step), rewindCapacity_(rewindCapacity) {
  if (rewindCapacity < 0 || !sumFits(maxSize, rewindCapacity)) {
    stopOnProgrammingError("RotatingKVCache needs a rewind capacity ≥ 0 whose sum with the window fits");
  }
}

bool RotatingKVCache::wrapped() const {
  if (wrappedFlag_) return *wrappedFlag_;
  return idx_ < bufferLength() && idx_ < offset();
}

std::int64_t RotatingKVCache::evictedTokenCount() const {
  return std::max<std::int64_t>(0, offset() - retainedCount());
}

std::vector<nd::Array> RotatingKVCache::innerState() const {
  std::vector<nd::Array> arrays;
  if (keys_) arrays.push_back(*keys_);
  if (values_) arrays.push_back(*values_);
  return arrays;
}

nd::Array RotatingKVCache::temporalOrder(const nd::Array& v) const {
  if (idx_ == v.dim(2)) return v;
  if (wrapped()) {
    return nd::concatenate({positions(v, 0, keep_), positions(v, idx_, v.dim(2)), positions(v, keep_, idx_)}, 2);
  }
  return positions(v, 0, idx_);
}

nd::Array RotatingKVCache::trimBuffer(std::int64_t trimSize, const nd::Array& v,
                                      const std::optional<nd::Array>& tail) const {
  std::vector<nd::Array> parts;
  if (trimSize >= 1) {
    parts.push_back(positions(v, 0, keep_));
    parts.push_back(positions(v, trimSize + keep_, v.dim(2)));
  } else {
    parts.push_back(v);
  }
  if (tail) parts.push_back(*tail);
  return parts.size() == 1 ? parts.front() : nd::concatenate(parts, 2);
}

std::optional<KeyValues> RotatingKVCache::retainedView(std::int64_t tail) const {
  if (!keys_ || !values_) return std::nullopt;
  const std::int64_t length = bufferLength();
  const std::int64_t retained = retainedCount();
  const std::int64_t prefix = std::min(retained, keep_);
  const std::int64_t total = std::max(prefix, std::min(retained, std::max<std::int64_t>(0, tail)));
  const bool ringOrder = wrapped() && idx_ != length;

  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  if (ringOrder && prefix == 0 && idx_ >= total) {
    ranges.emplace_back(idx_ - total, idx_);
  } else if (!ringOrder && (prefix == 0 || retained == total)) {
    ranges.emplace_back(retained - total, retained);
  } else {
    const std::int64_t newest = std::min(idx_ - prefix, total - prefix);
    const std::int64_t older = (total - prefix) - newest;
    if (prefix > 0) ranges.emplace_back(0, prefix);
    if (older > 0) ranges.emplace_back(retained - older, retained);
    if (newest > 0) ranges.emplace_back(idx_ - newest, idx_);
  }
  const auto gather = [&ranges](const nd::Array& v) {
    if (ranges.size() == 1) return positions(v, ranges[0].first, ranges[0].second);
    std::vector<nd::Array> parts;
    for (const auto& [start, stop] : ranges) parts.push_back(positions(v, start, stop));
    return nd::concatenate(parts, 2);
  };
  return KeyValues{gather(*keys_), gather(*values_)};
}

std::optional<KeyValues> RotatingKVCache::logicalView(std::int64_t tail) const {
  if (rewindCapacity_ > 0) tail = std::min(tail, maxCacheSize_);
  return retainedView(tail);
}

std::optional<KeyValues> RotatingKVCache::currentKeyValues() const {
  return retainedView(rewindCapacity_ > 0 ? maxCacheSize_ : kLargestCount);
}

KeyValues RotatingKVCache::update(const nd::Array& keys, const nd::Array& values) {
  wrappedFlag_ = wrapped();
  const std::int64_t n = keys.dim(2);
  if (rewindCapacity_ > 0 && n == 0) {
    if (std::optional<KeyValues> view = retainedView(maxCacheSize_)) return *view;
    return {keys, values};
  }
  const std::int64_t before = retainedCount();
  KeyValues written = n == 1 ? updateInPlace(keys, values) : updateConcat(keys, values);
  if (rewindCapacity_ <= 0) return written;
  return *retainedView(n + std::min(maxCacheSize_ - 1, before));
}

KeyValues RotatingKVCache::updateInPlace(const nd::Array& keys, const nd::Array& values) {
  const std::int64_t count = keys.dim(2);
  const std::int64_t length = bufferLength();
  if (!keys_ || (!wrapped() && idx_ >= length && length < capacity())) {
    const std::int64_t grow = std::min(step_, capacity() - length);
    const nd::Array newKeys = nd::zeros({keys.dim(0), keys.dim(1), grow, keys.dim(3)}, keys.dtype());
    const nd::Array newValues = nd::zeros({keys.dim(0), keys.dim(1), grow, values.dim(3)}, values.dtype());
    if (keys_ && values_) {
      keys_ = nd::concatenate({*keys_, newKeys}, 2);
      values_ = nd::concatenate({*values_, newValues}, 2);
    } else {
      keys_ = newKeys;
      values_ = newValues;
    }
  }
  if (bufferLength() > capacity()) {
    const std::int64_t excess = bufferLength() - capacity();
    keys_ = trimBuffer(excess, *keys_, std::nullopt);
    values_ = trimBuffer(excess, *values_, std::nullopt);
    idx_ = capacity();
  }
  if (idx_ == capacity()) {
    idx_ = keep_;
    wrappedFlag_ = true;
  }
  const std::vector<nd::Array::Index> region{nd::ellipsis, nd::Slice(idx_, idx_ + count), nd::Slice()};
  keys_->indexPut(region, keys);
  values_->indexPut(region, values);
  setOffset(offset() + count);
  idx_ += count;
  if (!wrapped() && idx_ < bufferLength()) return {positions(*keys_, 0, idx_), positions(*values_, 0, idx_)};
  return {*keys_, *values_};
}

KeyValues RotatingKVCache::updateConcat(const nd::Array& keys, const nd::Array& values) {
  if (keys_ && values_) {
    const nd::Array orderedKeys = temporalOrder(*keys_);
    const nd::Array orderedValues = temporalOrder(*values_);
    idx_ = orderedKeys.dim(2);
    const std::int64_t trimSize = idx_ - capacity() + 1;
    keys_ = trimBuffer(trimSize, orderedKeys, keys);
    values_ = trimBuffer(trimSize, orderedValues, values);
  } else {
    // Single tokens are later written into these buffers in place: they must
    // not be the caller's arrays.
    keys_ = nd::copy(keys);
    values_ = nd::copy(values);
  }
  setOffset(offset() + keys.dim(2));
  idx_ = keys_->dim(2);
  wrappedFlag_ = false;
  return {*keys_, *values_};
}

std::vector<nd::Array> RotatingKVCache::state() const {
  if (!keys_ || !values_) return {};
  if (!wrapped() && idx_ < bufferLength()) return {positions(*keys_, 0, idx_), positions(*values_, 0, idx_)};
  return {*keys_, *values_};
}

void RotatingKVCache::setState(std::vector<nd::Array> state) {
  if (state.size() != 2) stopOnProgrammingError("RotatingKVCache state must have exactly 2 arrays");
  keys_ = std::move(state[0]);
  values_ = std::move(state[1]);
}

std::vector<std::string> RotatingKVCache::metaState() const {
  std::vector<std::string> texts{decimalText(keep_), decimalText(maxCacheSize_), decimalText(step_)};
  texts.push_back(decimalText(offset()));
  texts.push_back(decimalText(idx_));
  texts.push_back(capacityOriginName(capacityOrigin_));
  texts.push_back(wrapped() ? "true" : "false");
  if (rewindCapacity_ > 0) texts.push_back(decimalText(rewindCapacity_));
  return texts;
}

void RotatingKVCache::setMetaState(std::vector<std::string> metaState) {
  if (metaState.size() < 5 || metaState.size() > 8) {
    stopOnProgrammingError("RotatingKVCache metaState must have 5 to 8 values");
  }
  const auto keep = parseDecimalInteger(metaState[0]);
  const auto step = parseDecimalInteger(metaState[2]);
  const auto offset = parseDecimalInteger(metaState[3]);
  const auto idx = parseDecimalInteger(metaState[4]);
  if (!keep || !step || !offset || !idx) stopOnProgrammingError("Failed to convert metaState values to integers");
  if (metaState[1] == "None") {
    stopOnProgrammingError("RotatingKVCache requires a non-nil maxSize. Cannot load cache with maxSize=None.");
  }
  const auto maxSize = parseDecimalInteger(metaState[1]);
  if (!maxSize) stopOnProgrammingError("Failed to convert maxCacheSize '" + metaState[1] + "' to integer");
  std::int64_t rewindCapacity = 0;
  if (metaState.size() == 8) {
    const auto reserve = readRewindCapacity(metaState[7], *maxSize);
    if (!reserve) stopOnProgrammingError("Invalid RotatingKVCache rewind capacity");
    rewindCapacity = *reserve;
  }
  keep_ = *keep;
  maxCacheSize_ = *maxSize;
  rewindCapacity_ = rewindCapacity;
  step_ = *step;
  setOffset(*offset);
  idx_ = *idx;
  capacityOrigin_ = CapacityOrigin::modelNative;
  wrappedFlag_ = std::nullopt;
  if (metaState.size() == 5) return;
  const auto origin = capacityOriginFromName(metaState[5]);
  if (!origin) stopOnProgrammingError("Invalid RotatingKVCache capacity origin '" + metaState[5] + "'");
  capacityOrigin_ = *origin;
  if (metaState.size() == 6) return;
  if (metaState[6] != "true" && metaState[6] != "false") {
    stopOnProgrammingError("Invalid RotatingKVCache wrapped flag '" + metaState[6] + "'");
  }
  wrappedFlag_ = metaState[6] == "true";
}

std::shared_ptr<KVCache> RotatingKVCache::restore(const std::vector<nd::Array>& state,
                                                  const std::vector<std::string>& metaState) {
  const bool shapeValid = (state.empty() || state.size() == 2) && metaState.size() >= 5 && metaState.size() <= 8 &&
                          std::all_of(state.begin(), state.end(), [](const nd::Array& a) { return a.ndim() == 4; });
  if (!shapeValid) throw KVCacheError("Corrupt prompt cache: invalid RotatingKVCache state or metadata shape.");
  const std::vector<std::int64_t> integers =
      promptCacheIntegers(std::vector<std::string>(metaState.begin(), metaState.begin() + 5), kSerializedClassName);
  if (metaState.size() >= 6 && !capacityOriginFromName(metaState[5])) {
    throw KVCacheError("Corrupt prompt cache: invalid RotatingKVCache capacity origin '" + metaState[5] + "'.");
  }
  if (metaState.size() >= 7 && metaState[6] != "true" && metaState[6] != "false") {
    throw KVCacheError("Corrupt prompt cache: invalid RotatingKVCache wrapped flag '" + metaState[6] + "'.");
  }
  if (metaState.size() == 8 && !readRewindCapacity(metaState[7], integers[1])) {
    throw KVCacheError("Corrupt prompt cache: invalid rewind capacity.");
  }
  checkStoredRotating(state, integers);
  auto cache = std::make_shared<RotatingKVCache>(integers[1], 0, 256, 0);
  if (!state.empty()) cache->setState(state);
  cache->setMetaState(metaState);
  return cache;
}

std::int64_t RotatingKVCache::maxTrimCount() const {
  const std::int64_t retained = retainedCount();
  if (offset() < retained) return 0;
  if (retained == offset()) return retained;
  return std::max<std::int64_t>(0, retained - maxCacheSize_);
}

bool RotatingKVCache::isTrimmableAfter(std::int64_t count) const {
  if (keys_ && retainedCount() != offset()) return false;
  if (count < 0 || offset() < 0) return false;
  return count < capacity() - offset() && offset() < capacity();
}

std::int64_t RotatingKVCache::trim(std::int64_t count) {
  if (count <= 0 || !keys_ || !values_) return 0;
  wrappedFlag_ = wrapped();
  const std::int64_t retained = retainedCount();
  const std::int64_t protectedPrefix = retained < offset() ? std::min(retained, keep_) : 0;
  const std::int64_t trimmable = retained - protectedPrefix;
  if (trimmable <= 0) return 0;
  const std::int64_t removed = std::min(trimmable, count);
  const std::int64_t newLength = retained - removed;
  if (wrapped() || bufferLength() > capacity()) {
    keys_ = positions(temporalOrder(*keys_), 0, newLength);
    values_ = positions(temporalOrder(*values_), 0, newLength);
  }
  idx_ = newLength;
  setOffset(offset() - removed);
  wrappedFlag_ = false;
  return removed;
}

nd::fast::MaskMode RotatingKVCache::makeMask(std::int64_t n, std::optional<std::int64_t> windowSize,
                                             bool returnArray) const {
  if (n >= 2) {
    const std::int64_t window = windowSize.value_or(maxCacheSize_);
    const std::int64_t earlier = std::min(wrapped() ? maxCacheSize_ : idx_, maxCacheSize_ - 1);
    const std::int64_t shown = n + earlier;
    if (window >= shown && !returnArray) return nd::fast::MaskMode::causal();
    if (keep_ <= 0 || window != maxCacheSize_) {
      return nd::fast::MaskMode::array(createCausalMask(n, earlier, window, std::nullopt));
    }
    const nd::Array rows =
        nd::arange(static_cast<double>(earlier), static_cast<double>(shown), 1, nd::Dtype::int32).reshape({n, 1});
    const nd::Array columns = nd::arange(shown, nd::Dtype::int32).reshape({1, shown});
    const nd::Array visible = (columns <= rows) && ((columns < keep_) || ((rows - columns) < (window - keep_)));
    return nd::fast::MaskMode::array(visible);
  }
  if (!windowSize) return nd::fast::MaskMode::none();
  const std::int64_t window = *windowSize;
  if (rewindCapacity_ > 0) {
    const std::int64_t shown = std::min(wrapped() ? capacity() : idx_, maxCacheSize_ - 1);
    if (window > shown) return nd::fast::MaskMode::none();
    return nd::fast::MaskMode::array(nd::arange(shown + 1, nd::Dtype::int64) >= (shown + 1 - window));
  }
  if (offset() < window || window >= maxCacheSize_) return nd::fast::MaskMode::none();
  const std::int64_t size = !wrapped() && idx_ < maxCacheSize_ ? idx_ + 1 : maxCacheSize_;
  const std::int64_t shift = idx_ < maxCacheSize_ ? idx_ + 1 : 1;
  // The visible block of `window` slots, rolled so that it ends at the slot
  // the new token is written to: slot i holds block position (i − shift)
  // mod size.
  const nd::Array slots = nd::arange(size, nd::Dtype::int64);
  const nd::Array blockPosition =
      nd::remainder(slots - (shift % size) + size, nd::scalar(static_cast<double>(size), nd::Dtype::int64));
  return nd::fast::MaskMode::array(blockPosition >= (size - window));
}

std::shared_ptr<KVCache> RotatingKVCache::copy() const {
  auto copied = std::make_shared<RotatingKVCache>(maxCacheSize_, keep_, step_, 0);
  std::vector<nd::Array> arrays = state();
  // Buffers are written in place, so a copy owns its own.
  for (auto& array : arrays) array = nd::copy(array);
  if (!arrays.empty()) copied->setState(std::move(arrays));
  copied->setMetaState(metaState());
  return copied;
}

std::string RotatingKVCache::debugDescription() const {
  return typeName() + " offset: " + decimalText(offset()) + ", maxSize: " + decimalText(maxCacheSize_) +
         ", keep: " + decimalText(keep_) + ", idx: " + decimalText(idx_) +
         ", wrapped: " + (wrapped() ? "true" : "false");
}

void RotatingKVCache::toQuantized(std::int64_t, std::int64_t) const {
  throw KVCacheError(
      "RotatingKVCache quantization is not implemented because its temporal ordering requires dedicated handling.");
}

}  // namespace zizezuderar
