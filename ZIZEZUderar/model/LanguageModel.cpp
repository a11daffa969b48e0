#include "ZIZEZUderar/model/LanguageModel.h"

#include <algorithm>

#include "ZIZEZUderar/ProgrammingError.h"
#include "ZIZEZUderar/cacheplan/CacheFactories.h"

namespace zizezuderar {

ModelCheckpoint BaseLanguageModel::prepareCheckpoint(const ModelCheckpoint& checkpoint) {
  ModelCheckpoint prepared = checkpoint;
  prepared.weights = sanitize(checkpoint.weights, checkpoint.metadata);
  return prepared;
}

KVCacheStatus LanguageModel::cacheStatus(const GenerateParameters* parameters) {
  const KVCachePlan plan = parameters ? parameters->kvCachePlan() : KVCachePlan::disabled();
  return KVCacheStatus(newCache(parameters), plan, KVCacheStatus::Phase::planned, std::nullopt);
}

KVCacheArray KVCacheDimensionProvider::makeAttentionCaches(const GenerateParameters* parameters) const {
  return makeAttentionKVCaches(static_cast<std::int64_t>(kvHeads().size()), parameters);
}

LMModelCapabilities LanguageModel::capabilities() const {
  if (dynamic_cast<const BlockDiffusionLanguageModel*>(this)) return LMModelCapabilities::blockDiffusion();
  return {};
}

PrepareResult LanguageModel::prepare(const LMInput& input, KVCacheArray& cache,
                                     const std::optional<LMOutput::State>& state,
                                     std::optional<std::int64_t> windowSize) {
  PrefillParameters prefill;
  prefill.stepSize = windowSize;
  prefill.chunking = PrefillParameters::Chunking::balanced;
  return prepare(input, cache, state, prefill);
}

LMOutput LanguageModel::operator()(const LMInput::Text& text, KVCacheArray* cache,
                                   const std::optional<LMOutput::State>&) {
  return LMOutput((*this)(text.tokens, cache));
}

nd::Array LanguageModel::operator()(const nd::Array&, KVCacheArray*) {
  stopOnProgrammingError("callAsFunction(inputs:cache:) not implemented for " + typeName());
}

WeightDictionary filterLMHeadWeights(const WeightDictionary& weights, bool tiedWordEmbeddings) {
  if (!tiedWordEmbeddings) return weights;
  WeightDictionary kept;
  for (const auto& [key, array] : weights) {
    bool namesHead = false;
    std::size_t start = 0;
    while (start <= key.size()) {
      const std::size_t end = std::min(key.find('.', start), key.size());
      if (key.compare(start, end - start, "lm_head") == 0) namesHead = true;
      start = end + 1;
    }
    if (!namesHead) kept.emplace(key, array);
  }
  return kept;
}

}  // namespace zizezuderar
