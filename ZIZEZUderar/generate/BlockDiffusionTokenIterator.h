// BlockDiffusionTokenIterator: token ids from a block-diffusion model, one per
// next(), produced a block at a time.
//
// Building it validates the parameters against the model, checks the
// prompt's shape, batch and mask, and encodes the prompt into the caches.
// Each block starts as a canvas of random tokens that is denoised over the
// model's step count (each step asks for logits at every canvas position and
// keeps part of the model's choices under the parameters' sampler); the block
// is then handed out token by token. Tokens reach the caches only once the
// caller has taken them: before the next block is made, when the budget is
// spent, and at finalizeGeneration(). A withdrawn token is never encoded, so
// the caches end with the prompt and exactly the tokens the caller received.
//
// All random draws come from one random state seeded with the parameters'
// seed, so a seeded generation is reproducible.
//
// Errors: construction throws GenerateError (invalidDiffusionConfiguration,
// invalidAttentionMask, unsupportedBatchSize), the parameter validator's
// error and what the KV-cache plan, cache creation and the model's prompt
// encoding throw; nothing is encoded when validation fails. After that
// nothing throws. Used by one generation's task at a time; the model and the
// cache storage are shared with whoever else holds them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ZIZEZUderar/cacheplan/GenerateParameters.h"
#include "ZIZEZUderar/cacheplan/KVCacheStorage.h"
#include "ZIZEZUderar/generate/GenerationComponents.h"
#include "ZIZEZUderar/generate/TokenIterator.h"
#include "ZIZEZUderar/model/LanguageModel.h"
#include "array/Random.h"

namespace zizezuderar {

class BlockDiffusionTokenIterator final : public TokenIteratorProtocol, public GenerationFinalizingTokenIterator {
 public:
  /// Checks the parameters and components for block diffusion: the
  /// validator runs first; a logit-processor factory, invalid model values,
  /// a negative or non-finite temperature, or a confidence threshold outside
  /// [0, 1] throw GenerateError::invalidDiffusionConfiguration.
  static void validate(const GenerateParameters& parameters, const GenerationComponents& components,
                       const BlockDiffusionLanguageModel& model);

  /// Validates, resolves the parameters' KV-cache plan, takes the caches
  /// (the model's new ones when absent) with an inferred processed count,
  /// and builds the iterator over them.
  BlockDiffusionTokenIterator(const LMInput& input, std::shared_ptr<BlockDiffusionLanguageModel> model,
                              std::optional<KVCacheArray> cache, const GenerateParameters& parameters,
                              const GenerationComponents& components = {});
  /// As above over a ready storage, validated against its own plan.
  BlockDiffusionTokenIterator(const LMInput& input, std::shared_ptr<BlockDiffusionLanguageModel> model,
                              std::shared_ptr<KVCacheStorage> cacheStorage, const GenerateParameters& parameters,
                              const GenerationComponents& components = {});

  std::optional<TokenId> next() override;
  std::optional<std::int64_t> maxTokens() const override { return maxTokens_; }
  std::int64_t tokenCount() const override { return tokenCount_; }
  double promptPrefillTime() const override { return promptPrefillTime_; }
  /// Withdraws the token last handed out; it is handed out again next.
  void discardGeneratedToken() override;
  /// Encodes the handed-out tokens not yet in the caches.
  void finalizeGeneration() override;

  float denoiserTemperature() const noexcept { return denoiserTemperature_; }
  std::int64_t minCanvasLength() const noexcept { return minCanvasLength_; }
  std::int64_t maxCanvasLength() const noexcept { return maxCanvasLength_; }
  const std::shared_ptr<KVCacheStorage>& cacheStorage() const noexcept { return cacheStorage_; }

 private:
  nd::Array makeInitialCanvas(std::int64_t length);
  nd::Array sampleDenoiserCanvas(const nd::Array& logits);
  nd::Array acceptedTokenMask(const nd::Array& entropy) const;
  bool diffusionShouldStop(const nd::Array& argmaxCanvas, const nd::Array& entropy);
  void refillPendingTokens();
  void commitPendingTokens(std::size_t upTo);

  std::shared_ptr<BlockDiffusionLanguageModel> model_;
  std::shared_ptr<KVCacheStorage> cacheStorage_;
  std::optional<std::int64_t> prefillStepSize_;
  std::int64_t minCanvasLength_ = 1;
  std::int64_t maxCanvasLength_ = 1;
  std::int64_t maxDenoisingSteps_ = 1;
  float entropyBound_ = 0;
  float temperatureMin_ = 0;
  float temperatureMax_ = 0;
  float denoiserTemperature_ = 0;
  BlockDiffusionParameters::Sampler sampler_;
  bool prefersLogitsSelfConditioning_ = false;
  std::optional<nd::Array> selfConditioningWeight_;
  std::int64_t stabilityThreshold_ = 0;
  float confidenceThreshold_ = 0;
  std::int64_t vocabularySize_ = 1;
  std::int64_t tokenCount_ = 0;
  std::optional<std::int64_t> maxTokens_;
  double promptPrefillTime_ = 0;
  std::vector<TokenId> pendingTokens_;
  std::size_t pendingIndex_ = 0;
  std::size_t committedPendingIndex_ = 0;
  std::unique_ptr<nd::random::RandomState> randomState_;
  std::optional<std::vector<nd::Array>> argmaxCanvasHistory_;
};

}  // namespace zizezuderar
