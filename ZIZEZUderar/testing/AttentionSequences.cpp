#include "ZIZEZUderar/testing/AttentionSequences.h"

#include "ZIZEZUderar/attention/AttentionWithCache.h"
#include "ZIZEZUderar/cache/AttentionMask.h"
#include "array/Fast.h"
#include "array/Ops.h"
#include "array/Random.h"

namespace zizezuderar::testing {

nd::Array randomArray(const nd::Shape& shape, std::uint64_t seed) {
  nd::random::RandomState state(seed);
  nd::random::RandomState::Scope scope(state);
  return nd::random::normal(shape);
}

Sequence Sequence::positions(std::int64_t start, std::int64_t stop) const {
  return {nd::sliceAxis(queries, 2, start, stop), nd::sliceAxis(keys, 2, start, stop),
          nd::sliceAxis(values, 2, start, stop), scale};
}

Sequence makeSequence(std::int64_t length, std::int64_t headDim, std::int64_t queryHeads, std::int64_t keyValueHeads,
                      std::uint64_t seed) {
  return {randomArray({1, queryHeads, length, headDim}, seed),
          randomArray({1, keyValueHeads, length, headDim}, seed + 1),
          randomArray({1, keyValueHeads, length, headDim}, seed + 2), 1.0f / 8.0f};
}

nd::Array fullAttention(const Sequence& sequence, std::optional<std::int64_t> window) {
  const nd::Array mask = createCausalMask(sequence.length(), 0, window, std::nullopt);
  return nd::fast::scaledDotProductAttention(sequence.queries, sequence.keys, sequence.values, sequence.scale,
                                             nd::fast::MaskMode::array(mask));
}

nd::Array attendThroughCache(KVCache& cache, const Sequence& sequence, const std::vector<std::int64_t>& blocks,
                             std::optional<std::int64_t> windowSize) {
  std::vector<nd::Array> outputs;
  std::int64_t at = 0;
  std::size_t block = 0;
  while (at < sequence.length()) {
    const std::int64_t size = block < blocks.size() ? blocks[block++] : 1;
    const Sequence step = sequence.positions(at, at + size);
    const nd::fast::MaskMode mask = cache.makeMask(size, windowSize, false);
    outputs.push_back(attentionWithCacheUpdate(step.queries, step.keys, step.values, &cache, step.scale, mask));
    at += size;
  }
  return nd::concatenate(outputs, 2);
}

double maxDifference(const nd::Array& a, const nd::Array& b) {
  return nd::max(nd::abs(a.astype(nd::Dtype::float32) - b.astype(nd::Dtype::float32))).item<double>();
}

}  // namespace zizezuderar::testing
