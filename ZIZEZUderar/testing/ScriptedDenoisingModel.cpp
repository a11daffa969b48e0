#include "ZIZEZUderar/testing/ScriptedDenoisingModel.h"

#include "ZIZEZUderar/TypeNames.h"
#include "ZIZEZUderar/cache/KVCacheSimple.h"
#include "ZIZEZUderar/model/BlockDiffusionPrompt.h"
#include "ZIZEZUderar/model/GenerateError.h"
#include "array/Ops.h"

namespace zizezuderar::testing {

ScriptedDenoisingModel::ScriptedDenoisingModel(std::vector<TokenId> script, TokenId filler)
    : script_(std::move(script)), filler_(filler) {}

PrepareResult ScriptedDenoisingModel::prepare(const LMInput&, KVCacheArray&, const std::optional<LMOutput::State>&,
                                              const PrefillParameters&) {
  throw GenerateError::unsupportedAutoregressiveGeneration(unqualifiedTypeName(typeid(*this)));
}

KVCacheArray ScriptedDenoisingModel::newCache(const GenerateParameters*) {
  return KVCacheArray{std::make_shared<KVCacheSimple>()};
}

void ScriptedDenoisingModel::append(KVCacheArray& cache, std::int64_t count) {
  const nd::Array positions = nd::zeros({1, 1, count, 1});
  cache.front()->update(positions, positions);
}

void ScriptedDenoisingModel::prepareDiffusion(const LMInput& input, KVCacheArray& cache, std::optional<std::int64_t>) {
  ++prepareCalls;
  const std::int64_t length = input.text.tokens.shape().back();
  const auto kept = blockDiffusionPromptIndices(input.text.mask, length, 1, "ScriptedDenoisingModel");
  promptLength = kept ? kept->size() : length;
  append(cache, promptLength);
}

void ScriptedDenoisingModel::acceptDiffusionTokens(const nd::Array& tokens, KVCacheArray& cache,
                                                   std::optional<std::int64_t>) {
  for (const std::int64_t token : tokens.astype(nd::Dtype::int64).toVector<std::int64_t>()) accepted.push_back(token);
  append(cache, tokens.shape().back());
}

nd::Array ScriptedDenoisingModel::diffusionLogits(const nd::Array& canvasTokens, KVCacheArray& cache,
                                                  const std::optional<nd::Array>&) {
  const std::int64_t length = canvasTokens.shape().back();
  denoisingCalls.push_back(length);
  const std::int64_t done = cache.front()->offset() - promptLength;
  const std::vector<std::int32_t> canvas = canvasTokens.astype(nd::Dtype::int32).toVector<std::int32_t>();
  std::vector<float> logits(static_cast<std::size_t>(length * vocabularySize), 0.0f);
  for (std::int64_t i = 0; i < length; ++i) {
    const std::int64_t at = done + i;
    const TokenId favoured = at < static_cast<std::int64_t>(script_.size()) ? script_[at] : filler_;
    logits[i * vocabularySize + favoured] += peak;
    logits[i * vocabularySize + canvas[i]] += canvasEcho;
  }
  return nd::fromVector(logits, {1, length, vocabularySize});
}

}  // namespace zizezuderar::testing
