// SpeculativeTokenIterator: the tokens a plain TokenIterator would give with
// the same sampler, sooner. Each round a small draft model proposes up to
// numDraftTokens tokens one by one, the main model checks them all in one
// call, and every proposal that matches the main model's own draw is kept;
// the round then adds one token of the main model's own (the correction at
// the first mismatch, or a bonus when every proposal matched). Both models'
// caches are rewound to the kept positions after each round: the main caches
// by committing a staged round when they can open one, else by trimming; the
// draft caches by trimming.
//
// When the main caches can neither stage nor trim, or the draft caches fail
// to rewind, the iterator switches to plain rounds for good and keeps the
// reason in passthroughReason(). The real processor hears only kept tokens;
// draft and verification passes run on copies of it.
//
// Errors: construction throws GenerateError::unsupportedSpeculativeDecoding
// for block-diffusion models, KVCacheError for caches that cannot serve the
// rounds or disagree on the processed position, and what the plan, the
// models and the validator throw. next() does not throw. One task at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZIZEZUderar/generate/SpeculativeDecodingTelemetry.h"
#include "ZIZEZUderar/generate/TokenIterator.h"

namespace zizezuderar {

class SpeculativeTokenIterator final : public TokenIteratorProtocol, public GenerationFinalizingTokenIterator {
 public:
  SpeculativeTokenIterator(const LMInput& input, std::shared_ptr<LanguageModel> mainModel,
                           std::shared_ptr<LanguageModel> draftModel, std::optional<KVCacheArray> mainCache,
                           std::optional<KVCacheArray> draftCache, std::optional<LMOutput::State> mainState,
                           const GenerateParameters& parameters, std::int64_t numDraftTokens,
                           const GenerationComponents& components = {});
  SpeculativeTokenIterator(const LMInput& input, std::shared_ptr<LanguageModel> mainModel,
                           std::shared_ptr<LanguageModel> draftModel, std::shared_ptr<KVCacheStorage> mainCacheStorage,
                           std::shared_ptr<KVCacheStorage> draftCacheStorage,
                           std::optional<LMOutput::State> mainState, const GenerateParameters& parameters,
                           std::int64_t numDraftTokens, const GenerationComponents& components = {});

  std::optional<TokenId> next() override;
  std::optional<std::int64_t> maxTokens() const override { return maxTokens_; }
  std::int64_t tokenCount() const override { return telemetry_.emittedTokenCount; }
  double promptPrefillTime() const override { return promptPrefillTime_; }
  std::optional<LMOutput::State> state() const override { return state_; }
  std::optional<DeferredTokenLogProbabilities> lastLogProbabilities() const override { return lastLogProbabilities_; }
  std::int64_t evictedTokenCount() const override;
  std::optional<std::int64_t> reasoningTokenCount() const override;
  void recordEmittedToken(TokenId token) override;
  void discardGeneratedToken() override { telemetry_.discardGeneratedToken(); }
  void finalizeGeneration() override;

  /// The counters, once at least one speculative round ran.
  std::optional<SpeculativeDecodingTelemetry> speculativeDecodingTelemetry() const override;
  const std::optional<std::string>& passthroughReason() const noexcept { return passthroughReason_; }
  const std::shared_ptr<KVCacheStorage>& mainCacheStorage() const noexcept { return mainCacheStorage_; }
  const std::shared_ptr<KVCacheStorage>& draftCacheStorage() const noexcept { return draftCacheStorage_; }

 private:
  void prefill(const LMInput& input, const PrefillParameters& prefill);
  void speculateRound();
  void plainRound();
  /// Runs a model on tokens with a batch axis added.
  LMOutput call(LanguageModel& model, const LMInput::Text& tokens, KVCacheArray& caches,
                const std::optional<LMOutput::State>& state);
  /// Samples the last position; `processed` receives the logits sampled from.
  nd::Array sampleLast(const nd::Array& logits, LogitProcessor* processor, nd::Array* processed = nullptr);
  /// Queues the log probabilities of pending tokens, when recording.
  void recordPending(const std::vector<nd::Array>& tokens, const std::vector<nd::Array>& logits);

  LMInput::Text y_;
  LMInput::Text draftY_;
  std::shared_ptr<LanguageModel> mainModel_;
  std::shared_ptr<LanguageModel> draftModel_;
  std::optional<LMOutput::State> state_;
  std::shared_ptr<KVCacheStorage> mainCacheStorage_;
  std::shared_ptr<KVCacheStorage> draftCacheStorage_;
  std::unique_ptr<LogitProcessor> processor_;
  std::unique_ptr<LogitSampler> sampler_;
  std::optional<std::int64_t> maxTokens_;
  std::int64_t numDraftTokens_;
  std::optional<std::int64_t> logProbabilityTopK_;
  std::vector<TokenId> pendingTokens_;
  std::vector<DeferredTokenLogProbabilities> pendingLogProbabilities_;
  std::optional<DeferredTokenLogProbabilities> lastLogProbabilities_;
  std::size_t pendingIndex_ = 0;
  std::int64_t mainCommittedPendingTokenCount_ = 0;
  std::int64_t draftCommittedPendingTokenCount_ = 0;
  std::optional<std::string> passthroughReason_;
  double promptPrefillTime_ = 0;
  SpeculativeDecodingTelemetry telemetry_;
};

}  // namespace zizezuderar
