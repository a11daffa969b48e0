#include "ZIZEZUderar/cache/QuantizedKVCache.h"

#include <algorithm>
#include <cstdlib>

#include "ZIZEZUderar/ProgrammingError.h"
#include "ZIZEZUderar/cache/KVCacheSimple.h"
#include "ZIZEZUderar/cache/StoredCacheChecks.h"
#include "ZIZEZUderar/cache/PromptCacheInteger.h"
#include "array/Ops.h"

namespace zizezuderar {
namespace {

// Every present component of a triple, in the stored order.
void appendComponents(const nd::QuantizedArrays& triple, std::vector<nd::Array>& arrays) {
  arrays.push_back(triple.wq);
  arrays.push_back(triple.scales);
  if (triple.biases) arrays.push_back(*triple.biases);
}

nd::QuantizedArrays mapComponents(const nd::QuantizedArrays& triple, const auto& transform) {
  nd::QuantizedArrays mapped{transform(triple.wq), transform(triple.scales), std::nullopt};
  if (triple.biases) mapped.biases = transform(*triple.biases);
  return mapped;
}

nd::QuantizedArrays firstPositions(const nd::QuantizedArrays& triple, std::int64_t count) {
  return mapComponents(triple, [count](const nd::Array& a) { return nd::sliceAxis(a, 2, 0, count); });
}

void writePositions(nd::QuantizedArrays& buffer, const nd::QuantizedArrays& update, std::int64_t start,
                    std::int64_t end) {
  const std::vector<nd::Array::Index> region{nd::ellipsis, nd::Slice(start, end), nd::Slice()};
  buffer.wq.indexPut(region, update.wq);
  buffer.scales.indexPut(region, update.scales);
  if (update.biases) {
    if (!buffer.biases) stopOnProgrammingError("Quantized cache not properly initialized");
    buffer.biases->indexPut(region, *update.biases);
  }
}

nd::Array dequantizeTriple(const nd::QuantizedArrays& triple, std::int64_t groupSize, std::int64_t bits,
                           nd::QuantizationMode mode) {
  return nd::dequantize(triple.wq, triple.scales, triple.biases, static_cast<int>(groupSize), static_cast<int>(bits),
                        mode);
}

}  // namespace

std::optional<std::int64_t> resolvedKVQuantizationGroupSize(std::int64_t requested, std::int64_t keyHeadDim,
                                                            std::int64_t valueHeadDim) {
  const std::int64_t target = requested > 1 ? requested : 1;
  std::optional<std::int64_t> best;
  for (const std::int64_t candidate : {32, 64, 128}) {
    if (keyHeadDim % candidate != 0 || valueHeadDim % candidate != 0) continue;
    if (!best || std::llabs(candidate - target) < std::llabs(*best - target)) best = candidate;
  }
  return best;
}

std::string unsupportedGroupSizeMessage(std::int64_t requested, std::int64_t keyHeadDim, std::int64_t valueHeadDim) {
  return "KV cache quantization requires head dimensions divisible by one of the supported group sizes (32, 64, "
         "128). Requested group size: " +
         decimalText(requested) + ". Key head dim: " + decimalText(keyHeadDim) +
         ". Value head dim: " + decimalText(valueHeadDim) + ".";
}

std::shared_ptr<KVCache> QuantizedKVCache::restore(const std::vector<nd::Array>& state,
                                                   const std::vector<std::string>& metaState) {
  const bool shapeValid = (state.empty() || state.size() == 4 || state.size() == 6) && metaState.size() == 4 &&
                          std::all_of(state.begin(), state.end(), [](const nd::Array& a) { return a.ndim() == 4; });
  if (!shapeValid) throw KVCacheError("Corrupt prompt cache: invalid QuantizedKVCache state or metadata shape.");
  const std::vector<std::int64_t> integers = promptCacheIntegers(metaState, kSerializedClassName);
  checkStoredQuantized(state, integers);
  auto cache = std::make_shared<QuantizedKVCache>(integers[2], integers[3], nd::QuantizationMode::affine);
  if (!state.empty()) cache->setState(state);
  cache->setMetaState(metaState);
  return cache;
}

QuantizedKeyValues QuantizedKVCache::updateQuantized(const nd::Array& keys, const nd::Array& values) {
  const std::int64_t previous = offset();
  const std::int64_t n = keys.dim(2);
  const std::int64_t keyHeadDim = keys.dim(3);
  const std::int64_t valueHeadDim = values.dim(3);
  const std::optional<std::int64_t> resolved = resolvedKVQuantizationGroupSize(groupSize_, keyHeadDim, valueHeadDim);
  if (!resolved) stopOnProgrammingError(unsupportedGroupSizeMessage(groupSize_, keyHeadDim, valueHeadDim));
  if (*resolved != groupSize_ && !keys_ && !values_ && offset() == 0) groupSize_ = *resolved;

  if (!keys_ || previous + n > keys_->wq.dim(-2)) {
    const std::int64_t newSteps = ((kStep + n - 1) / kStep) * kStep;
    const std::int64_t batch = keys.dim(0);
    const std::int64_t heads = keys.dim(1);
    if (keys_ && values_) {
      const auto extend = [&](const nd::Array& component) {
        const nd::Array kept = previous % kStep != 0 ? nd::sliceAxis(component, 2, 0, previous) : component;
        return nd::concatenate({kept, nd::zeros({batch, heads, newSteps, component.dim(-1)}, component.dtype())}, -2);
      };
      keys_ = mapComponents(*keys_, extend);
      values_ = mapComponents(*values_, extend);
    } else {
      keys_ = nd::quantize(nd::zeros({batch, heads, newSteps, keyHeadDim}, keys.dtype()), static_cast<int>(groupSize_),
                           static_cast<int>(bits_), nd::QuantizationMode::affine);
      values_ = nd::quantize(nd::zeros({batch, heads, newSteps, valueHeadDim}, keys.dtype()),
                             static_cast<int>(groupSize_), static_cast<int>(bits_), nd::QuantizationMode::affine);
    }
  }
  setOffset(previous + n);
  const nd::QuantizedArrays newKeys =
      nd::quantize(keys, static_cast<int>(groupSize_), static_cast<int>(bits_), nd::QuantizationMode::affine);
  const nd::QuantizedArrays newValues =
      nd::quantize(values, static_cast<int>(groupSize_), static_cast<int>(bits_), nd::QuantizationMode::affine);
  writePositions(*keys_, newKeys, previous, offset());
  writePositions(*values_, newValues, previous, offset());
  return {firstPositions(*keys_, offset()), firstPositions(*values_, offset())};
}

std::optional<QuantizedKeyValues> QuantizedKVCache::getQuantizedState() const {
  if (!keys_ || !values_) return std::nullopt;
  return QuantizedKeyValues{firstPositions(*keys_, offset()), firstPositions(*values_, offset())};
}

KeyValues QuantizedKVCache::update(const nd::Array&, const nd::Array&) {
  stopOnProgrammingError("`update` was called on `QuantizedKVCache`. Use `updateQuantized` instead.");
}

std::vector<nd::Array> QuantizedKVCache::innerState() const {
  std::vector<nd::Array> arrays;
  if (keys_) appendComponents(*keys_, arrays);
  if (values_) appendComponents(*values_, arrays);
  return arrays;
}

std::vector<nd::Array> QuantizedKVCache::state() const {
  if (!keys_ || !values_) return {};
  std::vector<nd::Array> arrays;
  if (offset() < keys_->wq.dim(2)) {
    appendComponents(firstPositions(*keys_, offset()), arrays);
    appendComponents(firstPositions(*values_, offset()), arrays);
  } else {
    appendComponents(*keys_, arrays);
    appendComponents(*values_, arrays);
  }
  return arrays;
}

void QuantizedKVCache::setState(std::vector<nd::Array> state) {
  if (state.size() == 6) {
    keys_ = nd::QuantizedArrays{state[0], state[1], state[2]};
    values_ = nd::QuantizedArrays{state[3], state[4], state[5]};
  } else if (state.size() == 4) {
    keys_ = nd::QuantizedArrays{state[0], state[1], std::nullopt};
    values_ = nd::QuantizedArrays{state[2], state[3], std::nullopt};
  } else {
    stopOnProgrammingError("QuantizedKVCache state must have exactly 6 or 4 arrays (3/2 for keys, 3/2 for values)");
  }
}

std::optional<KeyValues> QuantizedKVCache::currentKeyValues() const {
  const std::optional<QuantizedKeyValues> held = getQuantizedState();
  if (!held) return std::nullopt;
  return KeyValues{dequantizeTriple(held->keys, groupSize_, bits_, mode_),
                   dequantizeTriple(held->values, groupSize_, bits_, mode_)};
}

std::vector<std::string> QuantizedKVCache::metaState() const {
  return {decimalText(kStep), decimalText(offset()), decimalText(groupSize_), decimalText(bits_)};
}

void QuantizedKVCache::setMetaState(std::vector<std::string> metaState) {
  if (metaState.size() != 4) stopOnProgrammingError("QuantizedKVCache metaState must have exactly 4 values");
  const auto offset = parseDecimalInteger(metaState[1]);
  const auto groupSize = parseDecimalInteger(metaState[2]);
  const auto bits = parseDecimalInteger(metaState[3]);
  if (!offset || !groupSize || !bits) {
    stopOnProgrammingError("Failed to convert QuantizedKVCache metaState values to integers");
  }
  setOffset(*offset);
  groupSize_ = *groupSize;
  bits_ = *bits;
}

std::int64_t QuantizedKVCache::trim(std::int64_t count) {
  const std::int64_t removed = std::min(std::max<std::int64_t>(count, 0), offset());
  setOffset(offset() - removed);
  return removed;
}

std::shared_ptr<KVCache> QuantizedKVCache::copy() const {
  auto copied = std::make_shared<QuantizedKVCache>(groupSize_, bits_, mode_);
  std::vector<nd::Array> arrays = state();
  // Buffers are written in place, so a copy owns its own.
  for (auto& array : arrays) array = nd::copy(array);
  if (!arrays.empty()) copied->setState(std::move(arrays));
  copied->setMetaState(metaState());
  return copied;
}

std::shared_ptr<KVCacheSimple> QuantizedKVCache::toUnquantized() const {
  auto simple = std::make_shared<KVCacheSimple>();
  simple->setOffset(offset());
  if (const std::optional<KeyValues> held = currentKeyValues()) simple->setState({held->keys, held->values});
  return simple;
}

}  // namespace zizezuderar
