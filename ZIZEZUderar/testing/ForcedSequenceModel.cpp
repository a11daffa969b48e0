#include "ZIZEZUderar/testing/ForcedSequenceModel.h"

#include "ZIZEZUderar/cache/KVCacheSimple.h"
#include "ZIZEZUderar/generate/MTPDrafter.h"
#include "array/Ops.h"

namespace zizezuderar::testing {

ForcedSequenceModel::ForcedSequenceModel(std::int64_t vocabularySize, std::int64_t promptLength,
                                         std::vector<TokenId> script, TokenId filler)
    : vocabularySize_(vocabularySize), promptLength_(promptLength), script_(std::move(script)), filler_(filler) {}

nd::Array ForcedSequenceModel::logitsAt(std::int64_t first, std::int64_t count) const {
  std::vector<float> values(static_cast<std::size_t>(count * vocabularySize_), 0.0f);
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t index = first + i + 1 - promptLength_;
    const TokenId forced =
        index >= 0 && index < static_cast<std::int64_t>(script_.size()) ? script_[static_cast<std::size_t>(index)]
                                                                         : filler_;
    float* row = values.data() + i * vocabularySize_;
    if (runnerUp) row[*runnerUp] = 5.0f;
    row[forced] = 10.0f;
  }
  return nd::fromVector(values, {1, count, vocabularySize_});
}

PrepareResult ForcedSequenceModel::prepare(const LMInput& input, KVCacheArray& cache,
                                           const std::optional<LMOutput::State>&, const PrefillParameters&) {
  const std::int64_t length = input.text.cacheSequenceLength();
  if (leaveLastPromptToken && length > 0) {
    const nd::Array head = nd::sliceAxis(input.text.tokens, -1, 0, length - 1);
    if (length > 1) (*this)(head.ndim() == 1 ? head.expandDims(0) : head, &cache);
    return LMInput::Text(nd::sliceAxis(input.text.tokens, -1, length - 1, length));
  }
  const nd::Array tokens = input.text.tokens.ndim() == 1 ? input.text.tokens.expandDims(0) : input.text.tokens;
  return LMOutput((*this)(tokens, &cache));
}

nd::Array ForcedSequenceModel::operator()(const nd::Array& tokens, KVCacheArray* cache) {
  const std::int64_t count = tokens.dim(-1);
  calls.push_back(count);
  auto& simple = static_cast<KVCacheSimple&>(*cache->at(0));
  const std::int64_t first = simple.offset();
  const nd::Array positions = nd::zeros({1, 1, count, 1});
  simple.update(positions, positions);
  return logitsAt(first, count);
}

LMOutput ForcedSequenceModel::operator()(const LMInput::Text& text, KVCacheArray* cache,
                                         const std::optional<LMOutput::State>& state) {
  const std::int64_t first = cache->at(0)->offset();
  LMOutput output((*this)(text.tokens, cache), state);
  if (emitsDrafterState && state && state->get(mtpEmitFlagKey).value_or(false)) {
    const std::int64_t count = text.tokens.dim(-1);
    output.state->set(mtpLastHiddenStatesKey, std::optional<nd::Array>(nd::arange(static_cast<double>(first),
                                                                                   static_cast<double>(first + count), 1,
                                                                                   nd::Dtype::float32)
                                                                           .reshape({1, count, 1})));
  }
  return output;
}

KVCacheArray ForcedSequenceModel::newCache(const GenerateParameters*) {
  return {std::make_shared<KVCacheSimple>()};
}

}  // namespace zizezuderar::testing
