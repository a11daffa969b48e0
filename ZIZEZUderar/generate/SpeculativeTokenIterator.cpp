#include "ZIZEZUderar/generate/SpeculativeTokenIterator.h"

#include <algorithm>
#include <chrono>

#include "ZIZEZUderar/ProgrammingError.h"
#include "ZIZEZUderar/TypeNames.h"
#include "ZIZEZUderar/cache/KVCacheError.h"
#include "ZIZEZUderar/cache/KVCacheTree.h"
#include "ZIZEZUderar/cacheplan/KVCacheApplication.h"
#include "ZIZEZUderar/generate/SamplingParameters.h"
#include "ZIZEZUderar/model/GenerateError.h"
#include "array/Ops.h"

namespace zizezuderar {
namespace {

void requireAutoregressive(const LanguageModel& model) {
  if (model.capabilities().contains(LMModelCapabilities::blockDiffusion())) {
    throw GenerateError::unsupportedSpeculativeDecoding(unqualifiedTypeName(typeid(model)));
  }
}

std::shared_ptr<KVCacheStorage> storageFor(LanguageModel& model, std::optional<KVCacheArray> cache,
                                           const GenerateParameters& parameters, const KVCachePlan& plan) {
  KVCacheArray caches = cache ? std::move(*cache) : model.newCache(&parameters);
  return std::make_shared<KVCacheStorage>(std::move(caches), plan, std::nullopt);
}

LMInput::Text tokenText(TokenId token) { return LMInput::Text(nd::fromVector(std::vector<std::int64_t>{token}, {1})); }

nd::Array lastPosition(const nd::Array& logits) {
  return logits.ndim() == 3 ? logits.index({nd::Slice(), std::int64_t{-1}, nd::Slice()}) : logits;
}

}  // namespace

SpeculativeTokenIterator::SpeculativeTokenIterator(
    const LMInput& input, std::shared_ptr<LanguageModel> mainModel, std::shared_ptr<LanguageModel> draftModel,
    std::optional<KVCacheArray> mainCache, std::optional<KVCacheArray> draftCache,
    std::optional<LMOutput::State> mainState, const GenerateParameters& parameters, std::int64_t numDraftTokens,
    const GenerationComponents& components)
    : SpeculativeTokenIterator(
          input, mainModel, draftModel,
          [&] {
            requireAutoregressive(*mainModel);
            requireAutoregressive(*draftModel);
            return storageFor(*mainModel, std::move(mainCache), parameters, parameters.kvCachePlan());
          }(),
          storageFor(*draftModel, std::move(draftCache), parameters, parameters.kvCachePlan()), std::move(mainState),
          parameters, numDraftTokens, components) {}

SpeculativeTokenIterator::SpeculativeTokenIterator(
    const LMInput& input, std::shared_ptr<LanguageModel> mainModel, std::shared_ptr<LanguageModel> draftModel,
    std::shared_ptr<KVCacheStorage> mainCacheStorage, std::shared_ptr<KVCacheStorage> draftCacheStorage,
    std::optional<LMOutput::State> mainState, const GenerateParameters& parameters, std::int64_t numDraftTokens,
    const GenerationComponents& components)
    : y_(input.text),
      draftY_(input.text),
      mainModel_(std::move(mainModel)),
      draftModel_(std::move(draftModel)),
      state_(std::move(mainState)),
      mainCacheStorage_(std::move(mainCacheStorage)),
      draftCacheStorage_(std::move(draftCacheStorage)),
      maxTokens_(parameters.maxTokens),
      numDraftTokens_(numDraftTokens) {
  if (!(mainCacheStorage_->plan() == draftCacheStorage_->plan())) {
    stopOnProgrammingError("Speculative decoding needs the main and draft caches under one KV-cache plan.");
  }
  mainCacheStorage_->plan().validated(*mainCacheStorage_);
  draftCacheStorage_->plan().validated(*draftCacheStorage_);
  if (mainCacheStorage_->processedTokenCount() != draftCacheStorage_->processedTokenCount()) {
    throw KVCacheError("Speculative caches must represent the same processed-token position.");
  }
  if (!canTrimPromptCache(draftCacheStorage_->cache())) {
    throw KVCacheError("Speculative decoding requires a trimmable draft KV cache.");
  }
  if (!canTrimPromptCache(mainCacheStorage_->cache())) {
    auto probe = mainCacheStorage_->beginRound(numDraftTokens_ + 1);
    if (!probe) throw KVCacheError("Speculative decoding requires a trimmable or stageable main KV cache.");
    mainCacheStorage_->commit(probe, 0);
  }
  sampler_ = samplerFor(parameters);
  if (parameters.logProbabilities) logProbabilityTopK_ = std::max<std::int64_t>(*parameters.logProbabilities, 0);
  components.validate(parameters);
  processor_ = components.logitProcessor(parameters, mainModel_);
  const auto start = std::chrono::steady_clock::now();
  prefill(input, parameters.prefill);
  promptPrefillTime_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

LMOutput SpeculativeTokenIterator::call(LanguageModel& model, const LMInput::Text& tokens, KVCacheArray& caches,
                                        const std::optional<LMOutput::State>& state) {
  const LMInput::Text batched(tokens.tokens.expandDims(0),
                              tokens.mask ? std::optional<nd::Array>(tokens.mask->expandDims(0)) : std::nullopt);
  return model(batched, caches.empty() ? nullptr : &caches, state);
}

nd::Array SpeculativeTokenIterator::sampleLast(const nd::Array& logits, LogitProcessor* processor,
                                               nd::Array* processed) {
  nd::Array last = lastPosition(logits);
  if (processor) last = processor->process(last);
  nd::Array token = sampler_->sample(last);
  if (processor) processor->didSample(token);
  if (processed) *processed = last;
  return token;
}

void SpeculativeTokenIterator::recordPending(const std::vector<nd::Array>& tokens,
                                             const std::vector<nd::Array>& logits) {
  for (auto& record : DeferredTokenLogProbabilities::recording(tokens, logits, logProbabilityTopK_)) {
    pendingLogProbabilities_.push_back(std::move(record));
  }
}

void SpeculativeTokenIterator::prefill(const LMInput& input, const PrefillParameters& prefill) {
  if (processor_) processor_->prompt(input.text.tokens);
  if (prefill.prefix) prefill.prefix(mainCacheStorage_->processedTokenCount());
  const std::int64_t promptLength = input.text.cacheSequenceLength();

  KVCacheArray mainCaches = mainCacheStorage_->cache();
  PrepareResult main = mainModel_->prepare(input, mainCaches, state_, prefill);
  if (auto* output = std::get_if<LMOutput>(&main)) {
    mainCacheStorage_->commitProcessedTokens(promptLength);
    state_ = output->state;
    nd::Array processed;
    const nd::Array token = sampleLast(output->logits, processor_.get(), &processed);
    y_ = LMInput::Text(token);
    pendingTokens_.push_back(token.item<std::int64_t>());
    recordPending({token}, {processed});
  } else {
    const auto& remaining = std::get<LMInput::Text>(main);
    mainCacheStorage_->commitProcessedTokens(promptLength - remaining.cacheSequenceLength());
    y_ = remaining;
    if (prefill.progress) prefill.progress(promptLength, promptLength);
  }

  PrefillParameters draftPrefill;
  draftPrefill.stepSize = prefill.stepSize;
  draftPrefill.chunking = prefill.chunking;
  draftPrefill.prefix = prefill.prefix;
  KVCacheArray draftCaches = draftCacheStorage_->cache();
  PrepareResult draft = draftModel_->prepare(input, draftCaches, std::nullopt, draftPrefill);
  if (auto* output = std::get_if<LMOutput>(&draft)) {
    draftCacheStorage_->commitProcessedTokens(promptLength);
    nd::Array last = lastPosition(output->logits);
    if (processor_) last = processor_->process(last);
    draftY_ = LMInput::Text(sampler_->sample(last));
    nd::asyncEval({draftY_.tokens});
  } else {
    const auto& remaining = std::get<LMInput::Text>(draft);
    draftCacheStorage_->commitProcessedTokens(promptLength - remaining.cacheSequenceLength());
    draftY_ = remaining;
  }

  mainCacheStorage_->plan().applyAndValidate(*mainCacheStorage_);
  mainCacheStorage_->plan().applyAndValidate(*draftCacheStorage_);
}

std::optional<TokenId> SpeculativeTokenIterator::next() {
  if (maxTokens_ && tokenCount() >= *maxTokens_) return std::nullopt;
  if (pendingIndex_ >= pendingTokens_.size()) {
    pendingTokens_.clear();
    pendingLogProbabilities_.clear();
    pendingIndex_ = 0;
    mainCommittedPendingTokenCount_ = 0;
    draftCommittedPendingTokenCount_ = 0;
    speculateRound();
    if (pendingTokens_.empty()) return std::nullopt;
  }
  if (logProbabilityTopK_ && pendingIndex_ < pendingLogProbabilities_.size()) {
    lastLogProbabilities_ = pendingLogProbabilities_[pendingIndex_];
  } else {
    lastLogProbabilities_.reset();
  }
  const TokenId token = pendingTokens_[pendingIndex_++];
  telemetry_.recordGeneratedToken();
  return token;
}

void SpeculativeTokenIterator::speculateRound() {
  std::int64_t n = numDraftTokens_;
  if (maxTokens_) n = std::min(n, *maxTokens_ - tokenCount());
  if (n < 1) return;
  if (passthroughReason_) {
    plainRound();
    return;
  }

  // How the main caches give back the rejected positions.
  const std::int64_t w = y_.cacheSequenceLength();
  std::shared_ptr<KVCacheRound> round;
  if (!mainCacheStorage_->cache().empty()) round = mainCacheStorage_->beginRound(n + w);
  if (!round) {
    for (const auto& cache : mainCacheStorage_->cache()) {
      if (!cache->isTrimmableAfter(n + w)) {
        passthroughReason_ = "main KV cache can neither stage nor trim a speculative round";
        plainRound();
        return;
      }
    }
  }

  // Draft n proposals on a copy of the processor.
  std::unique_ptr<LogitProcessor> draftProcessor = processor_ ? processor_->copy() : nullptr;
  KVCacheArray draftCaches = draftCacheStorage_->cache();
  std::optional<LMOutput::State> draftState;
  std::vector<nd::Array> proposals;
  LMInput::Text feed = draftY_;
  for (std::int64_t i = 0; i < n; ++i) {
    LMOutput output = call(*draftModel_, feed, draftCaches, draftState);
    draftCacheStorage_->commitProcessedTokens(feed.cacheSequenceLength());
    draftState = output.state;
    const nd::Array token = sampleLast(output.logits, draftProcessor.get());
    nd::asyncEval({token});
    proposals.push_back(token.reshape({-1}));
    feed = LMInput::Text(token);
    draftY_ = feed;
  }

  // Verify every proposal in one main-model call.
  std::vector<nd::Array> verified{y_.tokens.reshape({-1})};
  verified.insert(verified.end(), proposals.begin(), proposals.end());
  KVCacheArray mainCaches = round ? round->caches() : mainCacheStorage_->cache();
  LMOutput output = call(*mainModel_, LMInput::Text(nd::concatenate(verified, 0)), mainCaches, state_);
  if (!round) mainCacheStorage_->commitProcessedTokens(w + n);
  state_ = output.state;
  const nd::Array positions = nd::sliceAxis(output.logits, 1, w - 1, w + n);

  std::vector<TokenId> choices;
  std::vector<nd::Array> choiceTokens;
  std::vector<nd::Array> choiceLogits;
  if (processor_) {
    std::unique_ptr<LogitProcessor> verifier = processor_->copy();
    for (std::int64_t i = 0; i <= n; ++i) {
      const nd::Array logits = verifier->process(positions.index({nd::Slice(), i, nd::Slice()}));
      const nd::Array token = sampler_->sample(logits);
      verifier->didSample(token);
      choices.push_back(token.item<std::int64_t>());
      choiceTokens.push_back(token);
      choiceLogits.push_back(logits);
    }
  } else {
    const nd::Array rows = positions.reshape({n + 1, positions.dim(-1)});
    const nd::Array tokens = sampler_->sample(rows);
    for (std::int64_t token : tokens.astype(nd::Dtype::int64).toVector<std::int64_t>()) choices.push_back(token);
    for (std::int64_t i = 0; i <= n; ++i) {
      choiceTokens.push_back(nd::sliceAxis(tokens, 0, i, i + 1));
      choiceLogits.push_back(nd::sliceAxis(rows, 0, i, i + 1));
    }
  }
  std::vector<TokenId> drafted;
  for (const nd::Array& proposal : proposals) drafted.push_back(proposal.item<std::int64_t>());

  // Keep the agreeing prefix, then the main model's own next token.
  std::int64_t h = 0;
  while (h < n && choices[static_cast<std::size_t>(h)] == drafted[static_cast<std::size_t>(h)]) {
    if (processor_) processor_->didSample(proposals[static_cast<std::size_t>(h)]);
    pendingTokens_.push_back(choices[static_cast<std::size_t>(h)]);
    ++h;
  }
  const TokenId emitted = choices[static_cast<std::size_t>(h)];
  const LMInput::Text emittedText = tokenText(emitted);
  if (processor_) processor_->didSample(emittedText.tokens);
  pendingTokens_.push_back(emitted);
  if (logProbabilityTopK_) {
    const auto kept = static_cast<std::ptrdiff_t>(h + 1);
    recordPending(std::vector<nd::Array>(choiceTokens.begin(), choiceTokens.begin() + kept),
                  std::vector<nd::Array>(choiceLogits.begin(), choiceLogits.begin() + kept));
  }

  const bool allAccepted = h == n;
  mainCommittedPendingTokenCount_ = h;
  draftCommittedPendingTokenCount_ = allAccepted ? std::max<std::int64_t>(0, h - 1) : h;
  telemetry_.recordRound(n, h, n + 1);

  if (round) {
    mainCacheStorage_->commit(round, w + h);
  } else {
    mainCacheStorage_->trim(n - h);
  }
  if (!allAccepted) {
    const std::int64_t asked = n - h - 1;
    if (draftCacheStorage_->trim(asked) < asked && !draftCacheStorage_->cache().empty()) {
      passthroughReason_ = "draft KV cache could not rewind rejected drafts";
    }
  }
  mainCacheStorage_->plan().apply(*mainCacheStorage_);
  mainCacheStorage_->plan().apply(*draftCacheStorage_);

  y_ = emittedText;
  draftY_ = allAccepted ? LMInput::Text(nd::concatenate({proposals.back(), emittedText.tokens.astype(
                                                                               proposals.back().dtype())},
                                                        0))
                        : emittedText;
}

void SpeculativeTokenIterator::plainRound() {
  KVCacheArray caches = mainCacheStorage_->cache();
  LMOutput output = call(*mainModel_, y_, caches, state_);
  mainCacheStorage_->commitProcessedTokens(y_.cacheSequenceLength());
  state_ = output.state;
  nd::Array processed;
  const nd::Array token = sampleLast(output.logits, processor_.get(), &processed);
  pendingTokens_.push_back(token.item<std::int64_t>());
  recordPending({token}, {processed});
  mainCommittedPendingTokenCount_ = 0;
  draftCommittedPendingTokenCount_ = 0;
  y_ = LMInput::Text(token);
  mainCacheStorage_->plan().apply(*mainCacheStorage_);
}

void SpeculativeTokenIterator::finalizeGeneration() {
  const auto taken = static_cast<std::int64_t>(pendingIndex_);
  if (draftCommittedPendingTokenCount_ < mainCommittedPendingTokenCount_ && taken >= mainCommittedPendingTokenCount_ &&
      !passthroughReason_) {
    KVCacheArray draftCaches = draftCacheStorage_->cache();
    call(*draftModel_, LMInput::Text(nd::sliceAxis(draftY_.tokens.reshape({-1}), 0, 0, 1)), draftCaches,
         std::nullopt);
    std::vector<nd::Array> pending;
    for (const auto& cache : draftCaches) {
      for (const nd::Array& array : cache->state()) pending.push_back(array);
    }
    nd::eval(pending);
    draftCacheStorage_->commitProcessedTokens(1);
    ++draftCommittedPendingTokenCount_;
  }
  const std::int64_t mainUntaken = mainCommittedPendingTokenCount_ - std::min(mainCommittedPendingTokenCount_, taken);
  if (mainUntaken > 0) mainCacheStorage_->rewindLastRound(mainUntaken);
  const std::int64_t draftUntaken =
      draftCommittedPendingTokenCount_ - std::min(draftCommittedPendingTokenCount_, taken);
  if (draftUntaken > 0) draftCacheStorage_->trim(draftUntaken);
  if (processor_) processor_->finalizeGeneration();
}

std::int64_t SpeculativeTokenIterator::evictedTokenCount() const {
  std::int64_t most = 0;
  for (const KVCacheLeaf& leaf : KVCacheTree::leaves(mainCacheStorage_->cache())) {
    most = std::max(most, leaf.cache->evictedTokenCount());
  }
  return most;
}

std::optional<std::int64_t> SpeculativeTokenIterator::reasoningTokenCount() const {
  const auto* counting = dynamic_cast<const GenerationReasoningTokenCounting*>(processor_.get());
  return counting ? counting->generationReasoningTokenCount() : std::nullopt;
}

void SpeculativeTokenIterator::recordEmittedToken(TokenId token) {
  if (processor_) processor_->didEmit(token);
}

std::optional<SpeculativeDecodingTelemetry> SpeculativeTokenIterator::speculativeDecodingTelemetry() const {
  if (telemetry_.roundCount > 0) return telemetry_;
  return std::nullopt;
}

}  // namespace zizezuderar
