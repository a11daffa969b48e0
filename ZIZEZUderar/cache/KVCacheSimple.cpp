#include "ZIZEZUderar/cache/KVCacheSimple.h"

#include <algorithm>
#include <cstdio>

#include "ZIZEZUderar/ProgrammingError.h"
#include "ZIZEZUderar/cache/StoredCacheChecks.h"
#include "ZIZEZUderar/cache/PromptCacheInteger.h"
#include "ZIZEZUderar/cache/QuantizedKVCache.h"
#include "array/Ops.h"
#include "array/Quantization.h"

namespace zizezuderar {

std::shared_ptr<KVCache> KVCacheSimple::restore(const std::vector<nd::Array>& state,
                                                const std::vector<std::string>& metaState) {
  const bool shapeValid = (state.empty() || state.size() == 2) && metaState.size() == 1 &&
                          std::all_of(state.begin(), state.end(), [](const nd::Array& a) { return a.ndim() == 4; });
  if (!shapeValid) throw KVCacheError("Corrupt prompt cache: invalid KVCacheSimple state or metadata shape.");
  if (!metaState[0].empty()) {
    throw KVCacheError("Corrupt prompt cache: KVCacheSimple metadata must contain its single empty placeholder.");
  }
  checkStoredKeyValues(state, "KVCacheSimple");
  auto cache = std::make_shared<KVCacheSimple>();
  if (state.size() == 2) cache->setState(state);
  return cache;
}

std::vector<nd::Array> KVCacheSimple::innerState() const {
  std::vector<nd::Array> arrays;
  if (keys_) arrays.push_back(*keys_);
  if (values_) arrays.push_back(*values_);
  return arrays;
}

KeyValues KVCacheSimple::writeAt(std::int64_t start, const nd::Array& keys, const nd::Array& values) {
  const std::int64_t n = keys.dim(2);
  if (!keys_ || start + n > keys_->dim(2)) {
    const std::int64_t length = ((step_ + n - 1) / step_) * step_;
    nd::Array newKeys = nd::zeros({keys.dim(0), keys.dim(1), length, keys.dim(3)}, keys.dtype());
    nd::Array newValues = nd::zeros({keys.dim(0), keys.dim(1), length, values.dim(3)}, values.dtype());
    if (keys_ && values_) {
      nd::Array oldKeys = *keys_;
      nd::Array oldValues = *values_;
      if (start % step_ != 0) {
        oldKeys = nd::sliceAxis(oldKeys, 2, 0, start);
        oldValues = nd::sliceAxis(oldValues, 2, 0, start);
      }
      keys_ = nd::concatenate({oldKeys, newKeys}, 2);
      values_ = nd::concatenate({oldValues, newValues}, 2);
    } else {
      keys_ = std::move(newKeys);
      values_ = std::move(newValues);
    }
  }
  const std::int64_t end = start + n;
  keys_->indexPut({nd::ellipsis, nd::Slice(start, end), nd::Slice()}, keys);
  values_->indexPut({nd::ellipsis, nd::Slice(start, end), nd::Slice()}, values);
  return {nd::sliceAxis(*keys_, 2, 0, end), nd::sliceAxis(*values_, 2, 0, end)};
}

KeyValues KVCacheSimple::update(const nd::Array& keys, const nd::Array& values) {
  const std::int64_t previous = offset();
  setOffset(previous + keys.dim(2));
  return writeAt(previous, keys, values);
}

std::vector<nd::Array> KVCacheSimple::state() const {
  if (!keys_ || !values_) return {};
  if (offset() == keys_->dim(2)) return {*keys_, *values_};
  return {nd::sliceAxis(*keys_, 2, 0, offset()), nd::sliceAxis(*values_, 2, 0, offset())};
}

void KVCacheSimple::setState(std::vector<nd::Array> state) {
  if (state.size() != 2) stopOnProgrammingError("KVCacheSimple state must have exactly 2 arrays (keys, values)");
  keys_ = std::move(state[0]);
  values_ = std::move(state[1]);
  setOffset(keys_->dim(2));
}

std::optional<KeyValues> KVCacheSimple::currentKeyValues() const {
  if (!keys_ || !values_) return std::nullopt;
  const std::int64_t length = std::min(offset(), keys_->dim(2));
  return KeyValues{nd::sliceAxis(*keys_, 2, 0, length), nd::sliceAxis(*values_, 2, 0, length)};
}

std::int64_t KVCacheSimple::trim(std::int64_t count) {
  const std::int64_t removed = std::min(std::max<std::int64_t>(count, 0), offset());
  setOffset(offset() - removed);
  return removed;
}

std::shared_ptr<KVCache> KVCacheSimple::copy() const {
  auto copied = std::make_shared<KVCacheSimple>();
  copied->setStep(step_);
  std::vector<nd::Array> arrays = state();
  // Buffers are written in place, so a copy owns its own.
  for (auto& array : arrays) array = nd::copy(array);
  if (!arrays.empty()) copied->setState(std::move(arrays));
  return copied;
}

std::shared_ptr<QuantizedKVCache> KVCacheSimple::toQuantized(std::int64_t groupSize, std::int64_t bits) const {
  if (!keys_ || !values_) {
    auto empty = std::make_shared<QuantizedKVCache>(groupSize, bits, nd::QuantizationMode::affine);
    empty->setOffset(offset());
    return empty;
  }
  const nd::Array keys = nd::sliceAxis(*keys_, 2, 0, offset());
  const nd::Array values = nd::sliceAxis(*values_, 2, 0, offset());
  const std::optional<std::int64_t> chosen = resolvedKVQuantizationGroupSize(groupSize, keys.dim(3), values.dim(3));
  if (!chosen) throw KVCacheError(unsupportedGroupSizeMessage(groupSize, keys.dim(3), values.dim(3)));
  auto quantized = std::make_shared<QuantizedKVCache>(*chosen, bits, nd::QuantizationMode::affine);
  quantized->setOffset(offset());
  const nd::QuantizedArrays quantizedKeys =
      nd::quantize(keys, static_cast<int>(*chosen), static_cast<int>(bits), nd::QuantizationMode::affine);
  const nd::QuantizedArrays quantizedValues =
      nd::quantize(values, static_cast<int>(*chosen), static_cast<int>(bits), nd::QuantizationMode::affine);
  std::vector<nd::Array> state{quantizedKeys.wq, quantizedKeys.scales};
  if (quantizedKeys.biases) state.push_back(*quantizedKeys.biases);
  state.push_back(quantizedValues.wq);
  state.push_back(quantizedValues.scales);
  if (quantizedValues.biases) state.push_back(*quantizedValues.biases);
  quantized->setState(std::move(state));
  return quantized;
}

std::string shapeText(const nd::Shape& shape) {
  std::string text = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (i > 0) text += ", ";
    text += decimalText(shape[i]);
  }
  return text + "]";
}

std::string KVCacheSimple::debugDescription() const {
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  return typeName() + " " + address + ", offset: " + decimalText(offset()) + ", step: " + decimalText(step_) +
         ", keys: " + (keys_ ? shapeText(keys_->shape()) : "-") +
         ", values: " + (values_ ? shapeText(values_->shape()) : "-");
}

}  // namespace zizezuderar
