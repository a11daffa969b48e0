// ScriptedDenoisingModel: a block-diffusion model whose logits spell a
// scripted continuation, for tests of block-diffusion decoding.
//
// With k tokens accepted after the prompt, canvas position i favours
// script[k + i] (`filler` past the script's end) with logit `peak`, every
// other token 0; `canvasEcho`, when non-zero, is added to the logit of the
// token the canvas already holds there, so the random canvas shapes the
// result. Prompt and accepted tokens go into the model's one simple cache
// (one position each), so its offset is the context length. The model
// records each denoising call's canvas length and every accepted token.
// It refuses autoregressive prefill. Every diffusion setting is a public
// field, preset to valid values. Used by one generation at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ZIZEZUderar/model/LanguageModel.h"

namespace zizezuderar::testing {

class ScriptedDenoisingModel final : public BlockDiffusionLanguageModel {
 public:
  explicit ScriptedDenoisingModel(std::vector<TokenId> script, TokenId filler = 0);

  using LanguageModel::prepare;
  PrepareResult prepare(const LMInput& input, KVCacheArray& cache, const std::optional<LMOutput::State>& state,
                        const PrefillParameters& prefill) override;
  KVCacheArray newCache(const GenerateParameters* parameters) override;

  std::int64_t diffusionCanvasLength() const override { return canvasLength; }
  std::int64_t diffusionMinimumCanvasLength() const override { return minimumCanvasLength; }
  std::int64_t diffusionMaxDenoisingSteps() const override { return maxDenoisingSteps; }
  float diffusionEntropyBound() const override { return entropyBound; }
  float diffusionTemperatureMin() const override { return temperatureMin; }
  float diffusionTemperatureMax() const override { return temperatureMax; }
  std::int64_t diffusionStabilityThreshold() const override { return stabilityThreshold; }
  float diffusionConfidenceThreshold() const override { return confidenceThreshold; }
  std::int64_t diffusionVocabularySize() const override { return vocabularySize; }
  std::optional<std::int64_t> diffusionDefaultMaxTokens() const override { return defaultMaxTokens; }
  void prepareDiffusion(const LMInput& input, KVCacheArray& cache, std::optional<std::int64_t> windowSize) override;
  void acceptDiffusionTokens(const nd::Array& tokens, KVCacheArray& cache,
                             std::optional<std::int64_t> windowSize) override;
  nd::Array diffusionLogits(const nd::Array& canvasTokens, KVCacheArray& cache,
                            const std::optional<nd::Array>& selfConditioningLogits) override;

  std::int64_t canvasLength = 256;
  std::int64_t minimumCanvasLength = 64;
  std::int64_t maxDenoisingSteps = 8;
  float entropyBound = 0.5f;
  float temperatureMin = 0.4f;
  float temperatureMax = 0.8f;
  std::int64_t stabilityThreshold = 1;
  float confidenceThreshold = 0.005f;
  std::int64_t vocabularySize = 8;
  std::optional<std::int64_t> defaultMaxTokens;
  float peak = 30;
  float canvasEcho = 0;

  /// The canvas length of each denoising call, in order.
  std::vector<std::int64_t> denoisingCalls;
  /// Every accepted token, in order.
  std::vector<TokenId> accepted;
  std::int64_t promptLength = 0;
  std::int64_t prepareCalls = 0;

 private:
  static void append(KVCacheArray& cache, std::int64_t count);

  std::vector<TokenId> script_;
  TokenId filler_;
};

}  // namespace zizezuderar::testing
