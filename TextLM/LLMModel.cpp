#include "TextLM/LLMModel.h"

#include "TextLM/MessageGenerators.h"

namespace textlm {

using zizezuderar::KVCacheArray;
using zizezuderar::LMInput;
using zizezuderar::LMOutput;

namespace {

std::vector<nd::Array> cacheArrays(const KVCacheArray& caches) {
  std::vector<nd::Array> arrays;
  for (const auto& cache : caches) {
    for (const nd::Array& array : cache->innerState()) arrays.push_back(array);
  }
  return arrays;
}

}  // namespace

zizezuderar::PrepareResult LLMModel::prepare(const LMInput& input, KVCacheArray& cache,
                                             const std::optional<LMOutput::State>& state,
                                             const zizezuderar::PrefillParameters& prefill) {
  const std::int64_t step = prefill.resolvedStepSize();
  const nd::Array& tokens = input.text.tokens;
  const std::optional<nd::Array>& mask = input.text.mask;
  const std::int64_t total = tokens.size();
  if (step >= total) return input.text;

  const std::int64_t reserve = prefill.chunking == zizezuderar::PrefillParameters::Chunking::remainder ? step : 1;
  std::optional<LMOutput::State> current = state;
  const std::int64_t done = zizezuderar::withPreparedCache(cache, input.text.sequenceLengths(), [&](KVCacheArray& caches) {
    return prefill.forEachChunk(total, reserve, [&](std::int64_t start, std::int64_t end) {
      LMInput::Text chunk(tokens.index({nd::Slice(start, end)}).expandDims(0),
                          mask ? std::optional<nd::Array>(mask->index({nd::Slice(start, end)}).expandDims(0))
                               : std::nullopt);
      LMOutput output = (*this)(chunk, caches.empty() ? nullptr : &caches, current);
      current = output.state;
      nd::asyncEval(cacheArrays(caches));
    });
  });
  if (done > 0) nd::eval(cacheArrays(cache));
  return LMInput::Text(tokens.index({nd::Slice(done, std::nullopt)}),
                       mask ? std::optional<nd::Array>(mask->index({nd::Slice(done, std::nullopt)})) : std::nullopt);
}

std::shared_ptr<const zizezuderar::MessageGenerator> LLMModel::messageGenerator(
    const zizezuderar::Tokenizer& tokenizer) const {
  (void)tokenizer;
  return std::make_shared<DefaultMessageGenerator>();
}

}  // namespace textlm
