#include "ZIZEZUderar/generate/MTPSpeculativeTokenIterator.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <limits>
#include <set>

#include "ZIZEZUderar/ProgrammingError.h"
#include "ZIZEZUderar/TypeNames.h"
#include "ZIZEZUderar/cache/KVCacheError.h"
#include "ZIZEZUderar/cache/KVCacheTree.h"
#include "ZIZEZUderar/cache/RotatingKVCache.h"
#include "ZIZEZUderar/cacheplan/KVCacheApplication.h"
#include "ZIZEZUderar/generate/Samplers.h"
#include "ZIZEZUderar/generate/SamplingParameters.h"
#include "ZIZEZUderar/generate/SuppressedTokens.h"
#include "ZIZEZUderar/model/GenerateError.h"
#include "array/Ops.h"

namespace zizezuderar {
namespace {

constexpr const char* kUnreconciled =
    "main model did not report which cache entries its shared K/V came from; continuing without speculation";

nd::Array lastPosition(const nd::Array& logits) {
  return logits.ndim() == 3 ? logits.index({nd::Slice(), std::int64_t{-1}, nd::Slice()}) : logits;
}

std::shared_ptr<KVCacheStorage> storageFor(LanguageModel& model, MTPDrafterModel& drafter,
                                           std::optional<KVCacheArray> cache, const GenerateParameters& parameters) {
  drafter.validateCompatibility(model);
  KVCachePlan plan = parameters.kvCachePlan();
  KVCacheArray caches = cache ? std::move(*cache) : model.newCache(&parameters);
  return std::make_shared<KVCacheStorage>(std::move(caches), std::move(plan), std::nullopt);
}

// The requested block, lowered to the drafter's maximum and to one more than
// the smallest rotating window (2 when a window holds nothing).
std::int64_t effectiveBlockSize(std::int64_t requested, const MTPDrafterModel& drafter, const KVCacheArray& caches) {
  std::int64_t size = requested;
  if (const auto maximum = drafter.maximumBlockSize()) size = std::min(size, *maximum);
  std::optional<std::int64_t> window;
  for (const KVCacheLeaf& leaf : KVCacheTree::leaves(caches)) {
    const auto* rotating = dynamic_cast<const RotatingKVCache*>(leaf.cache.get());
    if (!rotating || !rotating->maxSize()) continue;
    window = window ? std::min(*window, *rotating->maxSize()) : *rotating->maxSize();
  }
  if (window) size = *window >= 1 ? std::min(*window + 1, size) : std::min(size, std::int64_t{2});
  return size;
}

}  // namespace

MTPGreedyVerification batchedGreedyMTPVerification(const nd::Array& logits, const nd::Array& draftTokens) {
  const nd::Array choice = nd::argmax(logits, -1);
  const std::int64_t drafted = draftTokens.size();
  const std::vector<std::int64_t> host =
      nd::concatenate({draftTokens.reshape({-1}).astype(choice.dtype()), choice}, 0)
          .astype(nd::Dtype::int64)
          .toVector<std::int64_t>();
  std::int64_t accepted = 0;
  while (accepted < drafted && host[accepted] == host[drafted + accepted]) ++accepted;
  MTPGreedyVerification result;
  result.tokens.assign(host.begin() + drafted, host.begin() + drafted + accepted + 1);
  result.accepted = accepted;
  result.finalToken = nd::sliceAxis(choice, 0, accepted, accepted + 1).reshape({1});
  return result;
}

bool reconcileSharedKVState(std::optional<LMOutput::State>& state, std::int64_t discarding,
                            const std::function<std::int64_t(std::int64_t)>& lengths) {
  if (!state) return true;
  const auto shared = state->get(mtpSharedKVStatesKey);
  if (!shared) return true;
  const auto sources = state->get(mtpSharedKVSourceIndicesKey);
  if (!sources) return false;
  for (const auto& [name, pair] : *shared) {
    if (!sources->contains(name)) return false;
  }
  MTPSharedKV rebuilt;
  for (const auto& [name, pair] : *shared) {
    std::int64_t length = pair.first.dim(-2);
    if (discarding > 0) length = std::max<std::int64_t>(0, length - discarding);
    const std::int64_t keep = lengths(sources->at(name));
    const std::int64_t start = std::max<std::int64_t>(0, length - keep);
    rebuilt.emplace(name, std::make_pair(nd::sliceAxis(pair.first, -2, start, length),
                                         nd::sliceAxis(pair.second, -2, start, length)));
  }
  state->set(mtpSharedKVStatesKey, std::optional<MTPSharedKV>(std::move(rebuilt)));
  if (discarding > 0) {
    if (auto offsets = state->get(mtpSharedKVOffsetsKey)) {
      for (auto& [name, offset] : *offsets) offset = std::max<std::int64_t>(0, offset - discarding);
      state->set(mtpSharedKVOffsetsKey, std::move(offsets));
    }
  }
  return true;
}

MTPSpeculativeTokenIterator::MTPSpeculativeTokenIterator(const LMInput& input,
                                                         std::shared_ptr<LanguageModel> mainModel,
                                                         std::shared_ptr<MTPDrafterModel> drafter,
                                                         std::optional<KVCacheArray> mainCache,
                                                         const GenerateParameters& parameters,
                                                         std::int64_t blockSize,
                                                         const GenerationComponents& components)
    : MTPSpeculativeTokenIterator(input, mainModel, drafter,
                                  storageFor(*mainModel, *drafter, std::move(mainCache), parameters), std::nullopt,
                                  parameters, blockSize, components) {}

MTPSpeculativeTokenIterator::MTPSpeculativeTokenIterator(
    const LMInput& input, std::shared_ptr<LanguageModel> mainModel, std::shared_ptr<MTPDrafterModel> drafter,
    std::shared_ptr<KVCacheStorage> mainCacheStorage, std::optional<LMOutput::State> mainState,
    const GenerateParameters& parameters, std::int64_t blockSize, const GenerationComponents& components)
    : y_(input.text),
      mainModel_(std::move(mainModel)),
      drafter_(std::move(drafter)),
      mainState_(std::move(mainState)),
      mainCacheStorage_(std::move(mainCacheStorage)),
      maxTokens_(parameters.maxTokens) {
  drafter_->validateCompatibility(*mainModel_);
  if (mainModel_->capabilities().contains(LMModelCapabilities::blockDiffusion())) {
    throw GenerateError::unsupportedSpeculativeDecoding(unqualifiedTypeName(typeid(*mainModel_)));
  }
  if (blockSize < 2) throw KVCacheError("MTPSpeculativeTokenIterator requires blockSize >= 2 (1 bonus + K-1 drafted)");
  mainCacheStorage_->plan().validated(*mainCacheStorage_);

  sampler_ = samplerFor(parameters);
  if (parameters.logProbabilities) logProbabilityTopK_ = std::max<std::int64_t>(*parameters.logProbabilities, 0);
  components.validate(parameters);
  processor_ = components.logitProcessor(parameters, mainModel_);

  std::set<TokenId> suppressed = SuppressedTokensRegistry::shared().tokenIds(mainModel_);
  if (const auto* providing = dynamic_cast<const SuppressedTokensProviding*>(mainModel_.get())) {
    const std::set<TokenId> own = providing->suppressedTokenIds();
    suppressed.insert(own.begin(), own.end());
  }
  if (auto suppressor = SuppressTokensProcessor::make(suppressed)) {
    draftSampler_ = std::make_shared<SuppressTokensSampler>(sampler_, std::move(*suppressor));
  } else {
    draftSampler_ = sampler_;
  }

  blockSize_ = effectiveBlockSize(blockSize, *drafter_, mainCacheStorage_->cache());
  auto trial = mainCacheStorage_->beginRound(blockSize_);
  if (!trial) throw MTPInitializationError();
  mainCacheStorage_->commit(trial, 0);

  PrefillParameters prefill = parameters.prefill;
  if (drafter_->requiresPromptPrefill()) {
    prefill.stepSize = std::numeric_limits<std::int64_t>::max();
    prefill.chunking = PrefillParameters::Chunking::unchunked;
  }
  const auto start = std::chrono::steady_clock::now();
  prepare(input, prefill);
  promptPrefillTime_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  if (drafter_->requiresGreedySampling() && parameters.temperature != 0) {
    switchToPassthrough("the selected block drafter requires temperature == 0; generating without speculation");
  }
}

LMOutput::State MTPSpeculativeTokenIterator::drafterRequest(const std::optional<LMOutput::State>& base) const {
  LMOutput::State request = base.value_or(LMOutput::State());
  request.set(mtpEmitFlagKey, std::optional<bool>(true));
  request.set(mtpTargetLayerIdsKey, drafter_->targetLayerIds());
  return request;
}

LMOutput MTPSpeculativeTokenIterator::callTarget(const LMInput::Text& text, KVCacheArray& caches,
                                                 const std::optional<LMOutput::State>& state) {
  const LMInput::Text batched(text.tokens.ndim() == 2 ? text.tokens : text.tokens.reshape({1, -1}),
                              text.mask ? std::optional<nd::Array>(text.mask->reshape({1, -1})) : std::nullopt);
  return (*mainModel_)(batched, caches.empty() ? nullptr : &caches, state);
}

MTPSpeculativeTokenIterator::Sampled MTPSpeculativeTokenIterator::sampleLast(const nd::Array& logits) {
  nd::Array last = lastPosition(logits);
  if (processor_) last = processor_->process(last);
  nd::Array token = sampler_->sample(last);
  if (processor_) processor_->didSample(token);
  return {token.reshape({1}), last};
}

void MTPSpeculativeTokenIterator::queue(const std::vector<Sampled>& sampled) {
  std::vector<nd::Array> tokens, logits;
  for (const Sampled& each : sampled) {
    pendingTokens_.push_back(each.token.item<std::int64_t>());
    tokens.push_back(each.token);
    logits.push_back(each.logits);
  }
  if (!logProbabilityTopK_) return;
  for (auto& record : DeferredTokenLogProbabilities::recording(tokens, logits, logProbabilityTopK_)) {
    pendingLogProbabilities_.push_back(std::move(record));
  }
}

bool MTPSpeculativeTokenIterator::reconcileWithStorage(std::int64_t discarding) {
  const KVCacheArray& caches = mainCacheStorage_->cache();
  const std::int64_t processed = mainCacheStorage_->processedTokenCount();
  return reconcileSharedKVState(mainState_, discarding, [&](std::int64_t index) {
    if (index >= 0 && index < static_cast<std::int64_t>(caches.size())) {
      if (const auto size = caches[static_cast<std::size_t>(index)]->maxSize()) return std::min(processed, *size);
    }
    return processed;
  });
}

void MTPSpeculativeTokenIterator::prepare(const LMInput& input, const PrefillParameters& prefill) {
  if (processor_) processor_->prompt(input.text.tokens);
  if (prefill.prefix) prefill.prefix(mainCacheStorage_->processedTokenCount());
  const std::int64_t promptLength = input.text.cacheSequenceLength();
  const bool emitDuringPrefill = drafter_->requiresPromptPrefill();
  const LMOutput::State request = drafterRequest(persistentTargetState(mainState_));
  const std::optional<LMOutput::State> prefillState =
      emitDuringPrefill ? std::optional<LMOutput::State>(request) : persistentTargetState(mainState_);

  KVCacheArray caches = mainCacheStorage_->cache();
  PrepareResult prepared = mainModel_->prepare(input, caches, prefillState, prefill);
  auto afterPass = [&](const LMOutput& output) {
    mainState_ = output.state;
    if (!reconcileWithStorage(0)) {
      switchToPassthrough(kUnreconciled);
      mainState_.reset();
    }
  };
  if (auto* remaining = std::get_if<LMInput::Text>(&prepared)) {
    const std::int64_t left = remaining->cacheSequenceLength();
    mainCacheStorage_->commitProcessedTokens(promptLength - left);
    const LMOutput output = callTarget(*remaining, caches, request);
    mainCacheStorage_->commitProcessedTokens(left);
    const Sampled first = sampleLast(output.logits);
    y_ = LMInput::Text(first.token);
    afterPass(output);
    queue({first});
    if (prefill.progress) prefill.progress(input.text.tokens.size(), input.text.tokens.size());
  } else {
    const LMOutput& output = std::get<LMOutput>(prepared);
    mainCacheStorage_->commitProcessedTokens(promptLength);
    const Sampled first = sampleLast(output.logits);
    y_ = LMInput::Text(first.token);
    afterPass(output);
    const bool ready = mainState_ && mainState_->get(mtpLastHiddenStatesKey) &&
                       (!drafter_->requiresSharedTargetKV() || mainState_->get(mtpSharedKVStatesKey));
    if (ready || passthrough_) {
      queue({first});
    } else {
      LMOutput::State emit = mainState_.value_or(request);
      emit.set(mtpEmitFlagKey, std::optional<bool>(true));
      const LMOutput second = callTarget(y_, caches, emit);
      mainCacheStorage_->commitProcessedTokens(1);
      const Sampled next = sampleLast(second.logits);
      afterPass(second);
      y_ = LMInput::Text(next.token);
      queue({first, next});
      committedPendingTokenCount_ = 1;
    }
  }
  if (drafter_->requiresPromptPrefill()) {
    switchToPassthrough(
        "stateful MTP drafter cannot initialize from a warm target suffix; continuing without speculation");
  }
  mainCacheStorage_->plan().applyAndValidate(*mainCacheStorage_);
}

std::optional<TokenId> MTPSpeculativeTokenIterator::next() {
  if (maxTokens_ && tokenCount() >= *maxTokens_) return std::nullopt;
  if (pendingIndex_ < pendingTokens_.size()) return dequeuePendingToken();
  if (!passthrough_) {
    pendingTokens_.clear();
    pendingLogProbabilities_.clear();
    pendingIndex_ = 0;
    committedPendingTokenCount_ = 0;
    speculateRound();
    if (!pendingTokens_.empty()) return dequeuePendingToken();
    if (!passthrough_) return std::nullopt;
  }
  auto step = passthroughStep(false);
  if (!step) return std::nullopt;
  lastLogProbabilities_ = step->second;
  telemetry_.recordGeneratedToken();
  return step->first;
}

TokenId MTPSpeculativeTokenIterator::dequeuePendingToken() {
  if (logProbabilityTopK_ && pendingIndex_ < pendingLogProbabilities_.size()) {
    lastLogProbabilities_ = pendingLogProbabilities_[pendingIndex_];
  } else {
    lastLogProbabilities_.reset();
  }
  const TokenId token = pendingTokens_[pendingIndex_++];
  telemetry_.recordGeneratedToken();
  return token;
}

void MTPSpeculativeTokenIterator::speculateRound() {
  if (passthrough_) return;
  std::int64_t drafted = blockSize_ - 1;
  if (maxTokens_) {
    const std::int64_t remaining = *maxTokens_ - tokenCount();
    if (remaining < 1) return;
    drafted = std::min(drafted, remaining - 1);
  }
  if (drafted < 1) {
    if (auto step = passthroughStep(true)) {
      pendingTokens_.push_back(step->first);
      if (step->second) pendingLogProbabilities_.push_back(*step->second);
    }
    return;
  }

  const auto hidden = mainState_ ? mainState_->get(mtpLastHiddenStatesKey) : std::nullopt;
  if (!hidden) {
    switchToPassthrough("main model did not emit drafter state");
    return;
  }
  const MTPSharedKV shared = mainState_->get(mtpSharedKVStatesKey).value_or(MTPSharedKV());
  if (drafter_->requiresSharedTargetKV() && !shared.contains("full_attention")) {
    switchToPassthrough("main model did not emit shared target K/V");
    return;
  }
  auto round = mainCacheStorage_->beginRound(drafted + 1);
  if (!round) {
    switchToPassthrough("main KV cache cannot stage a speculative round; continuing without speculation");
    mainState_.reset();
    return;
  }

  // Draft from the hidden state of the position that produced y.
  const std::int64_t at = lastRoundAccepted_ ? *lastRoundAccepted_ : hidden->dim(1) - 1;
  const nd::Array lastHidden = nd::sliceAxis(*hidden, 1, at, at + 1);
  const auto offsets = mainState_->get(mtpSharedKVOffsetsKey);
  const std::int64_t queryOffset = offsets && offsets->contains("full_attention")
                                       ? offsets->at("full_attention")
                                       : mainCacheStorage_->processedTokenCount();
  const nd::Array proposals =
      drafter_
          ->draftBlock(*mainModel_, y_.tokens, lastHidden, shared, mainState_->get(mtpPositionDeltasKey), queryOffset,
                       drafted + 1, *draftSampler_)
          .reshape({-1});

  // Verify the carried-over token and the proposals in one staged pass.
  LMOutput::State request = drafterRequest(mainState_);
  request.set<std::int64_t>(mtpCacheCheckpointIndexKey, std::nullopt);
  const nd::Array verified =
      nd::concatenate({y_.tokens.reshape({-1}), proposals.astype(y_.tokens.dtype())}, 0).reshape({1, -1});
  KVCacheArray roundCaches = round->caches();
  const LMOutput output = callTarget(LMInput::Text(verified), roundCaches, request);
  mainState_ = output.state;
  const std::int64_t length = verified.dim(1);
  const std::int64_t windowStart = length - (drafted + 1);
  const nd::Array window = nd::sliceAxis(output.logits, 1, windowStart, length);

  std::int64_t accepted = 0;
  nd::Array finalToken;
  const bool greedy = dynamic_cast<const ArgMaxSampler*>(sampler_.get()) &&
                      (!processor_ || dynamic_cast<const SuppressTokensProcessor*>(processor_.get()));
  if (greedy) {
    nd::Array rows = window.index({std::int64_t{0}, nd::Slice(), nd::Slice()});
    if (processor_) rows = processor_->process(rows);
    MTPGreedyVerification verification = batchedGreedyMTPVerification(rows, proposals);
    accepted = verification.accepted;
    finalToken = verification.finalToken;
    std::vector<Sampled> kept;
    const nd::Array choices = nd::fromVector(verification.tokens, {static_cast<std::int64_t>(verification.tokens.size())});
    for (std::int64_t i = 0; i <= accepted; ++i) {
      kept.push_back({nd::sliceAxis(choices, 0, i, i + 1), nd::sliceAxis(rows, 0, i, i + 1)});
    }
    queue(kept);
  } else {
    const std::vector<std::int64_t> draftedTokens = proposals.astype(nd::Dtype::int64).toVector<std::int64_t>();
    std::vector<Sampled> kept;
    for (std::int64_t i = 0; i <= drafted; ++i) {
      Sampled sampled = sampleLast(window.index({nd::Slice(), i, nd::Slice()}));
      kept.push_back(sampled);
      finalToken = sampled.token;
      if (i == drafted || sampled.token.item<std::int64_t>() != draftedTokens[static_cast<std::size_t>(i)]) break;
      ++accepted;
    }
    queue(kept);
  }

  committedPendingTokenCount_ = accepted;
  proposedCount_ += drafted;
  acceptedCount_ += accepted;
  lastRoundAccepted_ = accepted;
  telemetry_.recordRound(drafted, accepted, drafted + 1, 1);

  const KVCacheRoundCommit commit = mainCacheStorage_->commit(round, accepted + 1);
  const bool reconciled = reconcileSharedKVState(mainState_, drafted - accepted, [&](std::int64_t index) {
    if (index < 0 || index >= static_cast<std::int64_t>(commit.emittedLengths.size())) {
      stopOnProgrammingError("A shared key/value pair names a cache the speculative round did not stage.");
    }
    return commit.emittedLengths[static_cast<std::size_t>(index)];
  });
  if (reconciled) {
    mainCacheStorage_->plan().apply(*mainCacheStorage_);
  } else {
    switchToPassthrough(kUnreconciled);
    mainState_.reset();
  }
  y_ = LMInput::Text(finalToken.reshape({1}));
}

std::optional<std::pair<TokenId, std::optional<DeferredTokenLogProbabilities>>>
MTPSpeculativeTokenIterator::passthroughStep(bool maintainingDrafterState) {
  if (maxTokens_ && tokenCount() >= *maxTokens_) return std::nullopt;
  std::optional<LMOutput::State> stepState = mainState_;
  if (maintainingDrafterState) {
    stepState = stepState.value_or(LMOutput::State());
    stepState->set(mtpEmitFlagKey, std::optional<bool>(true));
  }
  KVCacheArray caches = mainCacheStorage_->cache();
  const LMOutput output = callTarget(y_, caches, stepState);
  mainState_ = output.state;
  mainCacheStorage_->commitProcessedTokens(y_.cacheSequenceLength());
  const Sampled sampled = sampleLast(output.logits);
  const TokenId token = sampled.token.item<std::int64_t>();
  y_ = LMInput::Text(sampled.token);
  mainCacheStorage_->plan().apply(*mainCacheStorage_);
  std::optional<DeferredTokenLogProbabilities> logProbabilities;
  if (logProbabilityTopK_) {
    auto records = DeferredTokenLogProbabilities::recording({sampled.token}, {sampled.logits}, logProbabilityTopK_);
    if (!records.empty()) logProbabilities = records.front();
  }
  return std::make_pair(token, logProbabilities);
}

void MTPSpeculativeTokenIterator::switchToPassthrough(const std::string& reason) {
  if (!passthroughLoggedOnce_) {
    std::cout << "[MTPSpeculativeTokenIterator] passthrough mode: " << reason << std::endl;
    passthroughLoggedOnce_ = true;
  }
  passthroughReason_ = reason;
  passthrough_ = true;
  if (mainState_) {
    LMOutput::State stripped = persistentTargetState(mainState_).value_or(LMOutput::State());
    stripped.set(mtpEmitFlagKey, std::optional<bool>(false));
    stripped.set<std::vector<std::int64_t>>(mtpTargetLayerIdsKey, std::nullopt);
    mainState_ = stripped;
  }
}

void MTPSpeculativeTokenIterator::finalizeGeneration() {
  const std::int64_t unemitted =
      committedPendingTokenCount_ - std::min(committedPendingTokenCount_, static_cast<std::int64_t>(pendingIndex_));
  if (unemitted >= 1) {
    const std::int64_t removed = mainCacheStorage_->rewindLastRound(unemitted);
    reconcileWithStorage(removed);
  }
  if (processor_) processor_->finalizeGeneration();
}

std::int64_t MTPSpeculativeTokenIterator::evictedTokenCount() const {
  std::int64_t most = 0;
  for (const KVCacheLeaf& leaf : KVCacheTree::leaves(mainCacheStorage_->cache())) {
    most = std::max(most, leaf.cache->evictedTokenCount());
  }
  return most;
}

std::optional<std::int64_t> MTPSpeculativeTokenIterator::reasoningTokenCount() const {
  const auto* counting = dynamic_cast<const GenerationReasoningTokenCounting*>(processor_.get());
  return counting ? counting->generationReasoningTokenCount() : std::nullopt;
}

std::optional<SpeculativeDecodingTelemetry> MTPSpeculativeTokenIterator::speculativeDecodingTelemetry() const {
  if (telemetry_.roundCount > 0) return telemetry_;
  return std::nullopt;
}

void MTPSpeculativeTokenIterator::recordEmittedToken(TokenId token) {
  if (processor_) processor_->didEmit(token);
}

}  // namespace zizezuderar
