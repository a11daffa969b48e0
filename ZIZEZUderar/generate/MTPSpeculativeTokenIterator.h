// MTPSpeculativeTokenIterator: token ids from a target model and a
// multi-token-prediction drafter, several per target call.
//
// Building it checks the drafter against the target, sizes the block (the
// requested size, lowered to the drafter's maximum and to one more than the
// smallest rotating window) and checks that the target's caches can stage a
// round of that size; then it processes the prompt, asking the target for
// its drafter state. Each round the drafter proposes up to blockSize - 1
// tokens from the target's hidden states; the target scores the carried-over
// token and the proposals in one staged pass; the agreeing prefix plus one
// token of the target's own is queued, and the caches keep exactly the
// verified positions. Greedy decoding verifies the whole window with one
// host copy; any other sampler verifies token by token, so every emitted
// token is one the target itself drew.
//
// Whatever stops speculation after construction (the target emits no
// drafter state, the caches cannot stage a round, shared key/values that
// cannot be reconciled, a greedy-only drafter asked to sample) switches the
// iterator to plain decoding for the rest of the generation, records the
// reason in passthroughReason() and prints one line per iterator,
// "[MTPSpeculativeTokenIterator] passthrough mode: <reason>".
//
// Errors: construction throws the drafter's MTPDrafterCompatibilityError,
// GenerateError::unsupportedSpeculativeDecoding for a block-diffusion target,
// KVCacheError for a block size below 2, MTPInitializationError when the
// caches cannot stage a round, and what the plan, cache creation, the
// validator and the target's prompt processing throw. next() does not throw.
// Used by one generation's task at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ZIZEZUderar/generate/MTPDrafter.h"
#include "ZIZEZUderar/generate/SpeculativeDecodingTelemetry.h"
#include "ZIZEZUderar/generate/TokenIterator.h"

namespace zizezuderar {

/// "MTP speculative decoding requires a stageable main KV cache."
class MTPInitializationError : public std::runtime_error {
 public:
  MTPInitializationError() : std::runtime_error("MTP speculative decoding requires a stageable main KV cache.") {}
};

/// Draft counts and the passthrough reason of a drafter-driven generation.
class MTPStatsCollecting {
 public:
  virtual ~MTPStatsCollecting() = default;
  virtual std::int64_t proposedDraftTokens() const = 0;
  virtual std::int64_t acceptedDraftTokens() const = 0;
  virtual const std::optional<std::string>& passthroughReason() const = 0;
};

class MTPSpeculativeTokenIterator final : public TokenIteratorProtocol,
                                          public GenerationFinalizingTokenIterator,
                                          public MTPStatsCollecting {
 public:
  /// Checks the drafter, resolves the parameters' plan, takes the caches
  /// (the target's new ones when absent) with an inferred processed count.
  MTPSpeculativeTokenIterator(const LMInput& input, std::shared_ptr<LanguageModel> mainModel,
                              std::shared_ptr<MTPDrafterModel> drafter, std::optional<KVCacheArray> mainCache,
                              const GenerateParameters& parameters, std::int64_t blockSize,
                              const GenerationComponents& components = {});
  /// As above over a ready storage, validated against its own plan.
  MTPSpeculativeTokenIterator(const LMInput& input, std::shared_ptr<LanguageModel> mainModel,
                              std::shared_ptr<MTPDrafterModel> drafter, std::shared_ptr<KVCacheStorage> mainCacheStorage,
                              std::optional<LMOutput::State> mainState, const GenerateParameters& parameters,
                              std::int64_t blockSize, const GenerationComponents& components = {});

  std::optional<TokenId> next() override;
  std::optional<std::int64_t> maxTokens() const override { return maxTokens_; }
  std::int64_t tokenCount() const override { return telemetry_.emittedTokenCount; }
  double promptPrefillTime() const override { return promptPrefillTime_; }
  /// The target's state without its transient drafter entries.
  std::optional<LMOutput::State> state() const override { return persistentTargetState(mainState_); }
  std::optional<DeferredTokenLogProbabilities> lastLogProbabilities() const override { return lastLogProbabilities_; }
  std::int64_t evictedTokenCount() const override;
  std::optional<std::int64_t> reasoningTokenCount() const override;
  /// The counters, once a round completed.
  std::optional<SpeculativeDecodingTelemetry> speculativeDecodingTelemetry() const override;
  void recordEmittedToken(TokenId token) override;
  void discardGeneratedToken() override { telemetry_.discardGeneratedToken(); }
  /// Takes back from the caches the verified tokens never handed out.
  void finalizeGeneration() override;

  std::int64_t proposedDraftTokens() const override { return proposedCount_; }
  std::int64_t acceptedDraftTokens() const override { return acceptedCount_; }
  const std::optional<std::string>& passthroughReason() const override { return passthroughReason_; }
  std::int64_t blockSize() const noexcept { return blockSize_; }
  const std::shared_ptr<KVCacheStorage>& cacheStorage() const noexcept { return mainCacheStorage_; }

 private:
  struct Sampled {
    nd::Array token;
    nd::Array logits;
  };

  void prepare(const LMInput& input, const PrefillParameters& prefill);
  void speculateRound();
  std::optional<std::pair<TokenId, std::optional<DeferredTokenLogProbabilities>>> passthroughStep(
      bool maintainingDrafterState);
  void switchToPassthrough(const std::string& reason);
  LMOutput callTarget(const LMInput::Text& text, KVCacheArray& caches, const std::optional<LMOutput::State>& state);
  Sampled sampleLast(const nd::Array& logits);
  void queue(const std::vector<Sampled>& sampled);
  LMOutput::State drafterRequest(const std::optional<LMOutput::State>& base) const;
  bool reconcileWithStorage(std::int64_t discarding);
  TokenId dequeuePendingToken();

  LMInput::Text y_;
  std::shared_ptr<LanguageModel> mainModel_;
  std::shared_ptr<MTPDrafterModel> drafter_;
  std::optional<LMOutput::State> mainState_;
  std::shared_ptr<KVCacheStorage> mainCacheStorage_;
  std::unique_ptr<LogitProcessor> processor_;
  std::shared_ptr<LogitSampler> sampler_;
  std::shared_ptr<LogitSampler> draftSampler_;
  std::optional<std::int64_t> logProbabilityTopK_;
  std::optional<DeferredTokenLogProbabilities> lastLogProbabilities_;
  std::optional<std::int64_t> maxTokens_;
  std::int64_t blockSize_ = 2;
  std::vector<TokenId> pendingTokens_;
  std::vector<DeferredTokenLogProbabilities> pendingLogProbabilities_;
  std::size_t pendingIndex_ = 0;
  std::int64_t committedPendingTokenCount_ = 0;
  bool passthrough_ = false;
  bool passthroughLoggedOnce_ = false;
  std::optional<std::int64_t> lastRoundAccepted_;
  double promptPrefillTime_ = 0;
  SpeculativeDecodingTelemetry telemetry_;
  std::int64_t acceptedCount_ = 0;
  std::int64_t proposedCount_ = 0;
  std::optional<std::string> passthroughReason_;
};

/// Greedy verification of a window: the target's choices ([n + 1, V] logits)
/// against n drafted tokens; the agreeing prefix plus the target's choice
/// after it, how many drafted tokens agreed, and that last choice ([1]).
struct MTPGreedyVerification {
  std::vector<TokenId> tokens;
  std::int64_t accepted = 0;
  nd::Array finalToken;
};
MTPGreedyVerification batchedGreedyMTPVerification(const nd::Array& logits, const nd::Array& draftTokens);

/// Cuts the shared key/value pairs of a target state to the positions kept:
/// `discarding` trailing positions dropped, then at most `lengths(source
/// cache index)` positions. False (the state untouched) when a pair's
/// source cache is unknown; true for a state without shared pairs.
bool reconcileSharedKVState(std::optional<LMOutput::State>& state, std::int64_t discarding,
                            const std::function<std::int64_t(std::int64_t)>& lengths);

}  // namespace zizezuderar
