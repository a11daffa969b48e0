// Token iterators: a prompt turned into a stream of token ids, one per
// next(), by running a model over its KV caches.
//
// TokenIteratorProtocol is what the generation loops drive; plain,
// speculative and other iterators implement it. TokenIterator is the plain
// autoregressive one: building it prefills the prompt (and computes the first
// token); each next() feeds the previous token back, bends the logits with
// the processor, draws with the sampler and counts the new positions in the
// cache storage. It always holds one token ahead of what it returns: after n
// returned tokens the caches hold the prompt and those n tokens, and one more
// token waits uncached. It ends only at maxTokens; stop tokens are the loops'
// business.
//
// Errors: construction throws what the KV-cache plan, cache creation, the
// parameter validator and the model's prompt preparation throw, unchanged;
// next() does not throw. An iterator is used by one task at a time; the model
// and the cache storage are shared with whoever else holds them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "ZIZEZUderar/cacheplan/GenerateParameters.h"
#include "ZIZEZUderar/cacheplan/KVCacheStorage.h"
#include "ZIZEZUderar/generate/GenerationComponents.h"
#include "ZIZEZUderar/generate/LogitProcessor.h"
#include "ZIZEZUderar/generate/SpeculativeDecodingTelemetry.h"
#include "ZIZEZUderar/generate/TokenLogProbabilities.h"
#include "ZIZEZUderar/model/LanguageModel.h"

namespace zizezuderar {

class TokenIteratorProtocol {
 public:
  virtual ~TokenIteratorProtocol() = default;
  /// The next token id, or nothing once the iterator is exhausted.
  virtual std::optional<TokenId> next() = 0;
  virtual std::optional<std::int64_t> maxTokens() const = 0;
  /// Tokens returned by next() so far.
  virtual std::int64_t tokenCount() const = 0;
  /// Seconds spent building the iterator (prefill included).
  virtual double promptPrefillTime() const = 0;
  virtual std::optional<LMOutput::State> state() const { return std::nullopt; }
  /// Round and call counters, once a speculative round ran.
  virtual std::optional<SpeculativeDecodingTelemetry> speculativeDecodingTelemetry() const { return std::nullopt; }
  /// The log probabilities of the token last returned, when recorded.
  virtual std::optional<DeferredTokenLogProbabilities> lastLogProbabilities() const { return std::nullopt; }
  virtual std::int64_t evictedTokenCount() const { return 0; }
  virtual std::optional<std::int64_t> reasoningTokenCount() const { return std::nullopt; }
  /// Told of every token actually handed to the caller.
  virtual void recordEmittedToken(TokenId token) { (void)token; }
  /// Told that the token last returned will not be used.
  virtual void discardGeneratedToken() {}
};

/// Iterators that want to hear, once, that their generation ended.
class GenerationFinalizingTokenIterator {
 public:
  virtual ~GenerationFinalizingTokenIterator() = default;
  virtual void finalizeGeneration() = 0;
};

class TokenIterator final : public TokenIteratorProtocol, public GenerationFinalizingTokenIterator {
 public:
  /// Resolves the parameters' KV-cache plan, makes new caches when none are
  /// given, validates the parameters through the components, builds the
  /// processor (parameters, components, model's suppressed tokens) and the
  /// sampler, then prefills.
  TokenIterator(const LMInput& input, std::shared_ptr<LanguageModel> model, std::optional<KVCacheArray> cache,
                std::optional<LMOutput::State> state, const GenerateParameters& parameters,
                const GenerationComponents& components = {});
  /// As above over a ready storage, whose own plan is used.
  TokenIterator(const LMInput& input, std::shared_ptr<LanguageModel> model,
                std::shared_ptr<KVCacheStorage> cacheStorage, std::optional<LMOutput::State> state,
                const GenerateParameters& parameters, const GenerationComponents& components = {});
  /// An explicit processor (may be null) and sampler; no KV-cache plan.
  TokenIterator(const LMInput& input, std::shared_ptr<LanguageModel> model, std::optional<KVCacheArray> cache,
                std::optional<LMOutput::State> state, std::unique_ptr<LogitProcessor> processor,
                std::unique_ptr<LogitSampler> sampler, const PrefillParameters& prefill,
                std::optional<std::int64_t> maxTokens);

  std::optional<TokenId> next() override;
  std::optional<std::int64_t> maxTokens() const override { return maxTokens_; }
  std::int64_t tokenCount() const override { return tokenCount_; }
  double promptPrefillTime() const override { return promptPrefillTime_; }
  std::optional<LMOutput::State> state() const override { return state_; }
  std::optional<DeferredTokenLogProbabilities> lastLogProbabilities() const override { return lastLogProbabilities_; }
  /// The most any cache leaf has evicted.
  std::int64_t evictedTokenCount() const override;
  /// The processor's count, when it counts reasoning tokens.
  std::optional<std::int64_t> reasoningTokenCount() const override;
  void recordEmittedToken(TokenId token) override;
  void finalizeGeneration() override;

  const std::shared_ptr<KVCacheStorage>& cacheStorage() const noexcept { return cacheStorage_; }

 private:
  void prefill(const LMInput& input, const PrefillParameters& prefill);
  nd::Array step(const LMInput::Text& previous);
  nd::Array convertToToken(const nd::Array& logits);

  std::shared_ptr<LanguageModel> model_;
  std::optional<LMOutput::State> state_;
  LMInput::Text y_;
  std::shared_ptr<KVCacheStorage> cacheStorage_;
  std::unique_ptr<LogitProcessor> processor_;
  std::unique_ptr<LogitSampler> sampler_;
  /// Alternatives recorded with each token; absent records nothing.
  std::optional<std::int64_t> logProbabilityTopK_;
  std::optional<DeferredTokenLogProbabilities> deferredLogProbabilities_;
  std::optional<DeferredTokenLogProbabilities> lastLogProbabilities_;
  std::int64_t tokenCount_ = 0;
  std::optional<std::int64_t> maxTokens_;
  double promptPrefillTime_ = 0;
};

}  // namespace zizezuderar
