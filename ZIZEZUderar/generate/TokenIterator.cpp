#include "ZIZEZUderar/generate/TokenIterator.h"

#include <algorithm>
#include <chrono>

#include "ZIZEZUderar/cache/KVCacheTree.h"
#include "ZIZEZUderar/cacheplan/KVCacheApplication.h"
#include "ZIZEZUderar/generate/SamplingParameters.h"
#include "array/Memory.h"
#include "array/Ops.h"

namespace zizezuderar {
namespace {

// The array library's buffer cache is cleared this often, so that transient
// buffers do not pile up over a long generation.
constexpr std::int64_t kClearCacheInterval = 256;

std::shared_ptr<KVCacheStorage> storageFor(LanguageModel& model, std::optional<KVCacheArray> cache,
                                           const GenerateParameters* parameters, KVCachePlan plan) {
  KVCacheArray caches = cache ? std::move(*cache) : model.newCache(parameters);
  return std::make_shared<KVCacheStorage>(std::move(caches), std::move(plan), std::nullopt);
}

template <class Body>
double secondsTaken(Body&& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TokenIterator::TokenIterator(const LMInput& input, std::shared_ptr<LanguageModel> model,
                             std::optional<KVCacheArray> cache, std::optional<LMOutput::State> state,
                             const GenerateParameters& parameters, const GenerationComponents& components)
    : TokenIterator(input, model, [&] {
        KVCachePlan plan = parameters.kvCachePlan();
        auto storage = storageFor(*model, std::move(cache), &parameters, std::move(plan));
        storage->plan().validated(*storage);
        return storage;
      }(), std::move(state), parameters, components) {}

TokenIterator::TokenIterator(const LMInput& input, std::shared_ptr<LanguageModel> model,
                             std::shared_ptr<KVCacheStorage> cacheStorage, std::optional<LMOutput::State> state,
                             const GenerateParameters& parameters, const GenerationComponents& components)
    : model_(std::move(model)),
      state_(std::move(state)),
      y_(input.text),
      cacheStorage_(std::move(cacheStorage)),
      maxTokens_(parameters.maxTokens) {
  if (parameters.logProbabilities) logProbabilityTopK_ = std::max<std::int64_t>(*parameters.logProbabilities, 0);
  components.validate(parameters);
  processor_ = components.logitProcessor(parameters, model_);
  sampler_ = samplerFor(parameters);
  promptPrefillTime_ = secondsTaken([&] { prefill(input, parameters.prefill); });
}

TokenIterator::TokenIterator(const LMInput& input, std::shared_ptr<LanguageModel> model,
                             std::optional<KVCacheArray> cache, std::optional<LMOutput::State> state,
                             std::unique_ptr<LogitProcessor> processor, std::unique_ptr<LogitSampler> sampler,
                             const PrefillParameters& prefill, std::optional<std::int64_t> maxTokens)
    : model_(std::move(model)),
      state_(std::move(state)),
      y_(input.text),
      cacheStorage_(storageFor(*model_, std::move(cache), nullptr, KVCachePlan::disabled())),
      processor_(std::move(processor)),
      sampler_(std::move(sampler)),
      maxTokens_(maxTokens) {
  promptPrefillTime_ = secondsTaken([&] { this->prefill(input, prefill); });
}

void TokenIterator::prefill(const LMInput& input, const PrefillParameters& prefill) {
  if (processor_) processor_->prompt(input.text.tokens);
  if (prefill.prefix) prefill.prefix(cacheStorage_->processedTokenCount());
  const std::int64_t promptLength = input.text.cacheSequenceLength();
  KVCacheArray caches = cacheStorage_->cache();
  PrepareResult prepared = model_->prepare(input, caches, state_, prefill);
  if (auto* output = std::get_if<LMOutput>(&prepared)) {
    cacheStorage_->commitProcessedTokens(promptLength);
    state_ = output->state;
    y_ = LMInput::Text(convertToToken(output->logits));
  } else {
    const auto& remaining = std::get<LMInput::Text>(prepared);
    cacheStorage_->commitProcessedTokens(promptLength - remaining.cacheSequenceLength());
    y_ = remaining;
    y_ = LMInput::Text(step(remaining));
    if (prefill.progress) prefill.progress(promptLength, promptLength);
  }
  nd::asyncEval({y_.tokens});
  cacheStorage_->plan().applyAndValidate(*cacheStorage_);
}

nd::Array TokenIterator::step(const LMInput::Text& previous) {
  KVCacheArray caches = cacheStorage_->cache();
  LMInput::Text batched(previous.tokens.expandDims(0),
                        previous.mask ? std::optional<nd::Array>(previous.mask->expandDims(0)) : std::nullopt);
  LMOutput output = withPreparedCache(caches, previous.sequenceLengths(), [&](KVCacheArray& prepared) {
    return (*model_)(batched, prepared.empty() ? nullptr : &prepared, state_);
  });
  cacheStorage_->commitProcessedTokens(previous.cacheSequenceLength());
  state_ = output.state;
  cacheStorage_->plan().apply(*cacheStorage_);
  return convertToToken(output.logits);
}

nd::Array TokenIterator::convertToToken(const nd::Array& logits) {
  nd::Array last = logits.ndim() == 3 ? logits.index({nd::Slice(), std::int64_t{-1}, nd::Slice()}) : logits;
  if (processor_) last = processor_->process(last);
  nd::Array token = sampler_->sample(last);
  if (logProbabilityTopK_) {
    deferredLogProbabilities_.emplace(logProbabilityDistribution(last), token, *logProbabilityTopK_);
  } else {
    deferredLogProbabilities_.reset();
  }
  if (processor_) processor_->didSample(token);
  return token;
}

std::optional<TokenId> TokenIterator::next() {
  if (maxTokens_ && tokenCount_ >= *maxTokens_) return std::nullopt;
  const nd::Array current = y_.tokens;
  std::optional<DeferredTokenLogProbabilities> currentLogProbabilities = deferredLogProbabilities_;
  y_ = LMInput::Text(step(y_));
  std::vector<nd::Array> pending{y_.tokens};
  if (deferredLogProbabilities_) {
    for (const nd::Array& array : deferredLogProbabilities_->arrays()) pending.push_back(array);
  }
  for (const auto& cache : cacheStorage_->cache()) {
    for (const nd::Array& array : cache->state()) pending.push_back(array);
  }
  nd::asyncEval(pending);
  if (tokenCount_ % kClearCacheInterval == 0) nd::memory::clearCache();
  lastLogProbabilities_ = std::move(currentLogProbabilities);
  ++tokenCount_;
  return current.item<std::int64_t>();
}

std::int64_t TokenIterator::evictedTokenCount() const {
  std::int64_t most = 0;
  for (const KVCacheLeaf& leaf : KVCacheTree::leaves(cacheStorage_->cache())) most = std::max(most, leaf.cache->evictedTokenCount());
  return most;
}

std::optional<std::int64_t> TokenIterator::reasoningTokenCount() const {
  const auto* counting = dynamic_cast<const GenerationReasoningTokenCounting*>(processor_.get());
  return counting ? counting->generationReasoningTokenCount() : std::nullopt;
}

void TokenIterator::recordEmittedToken(TokenId token) {
  if (processor_) processor_->didEmit(token);
}

void TokenIterator::finalizeGeneration() {
  if (processor_) processor_->finalizeGeneration();
}

}  // namespace zizezuderar
