#include "ZIZEZUderar/generate/BlockDiffusionTokenIterator.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <sstream>

#include "ZIZEZUderar/TypeNames.h"
#include "ZIZEZUderar/cacheplan/KVCacheApplication.h"
#include "ZIZEZUderar/model/BlockDiffusionPrompt.h"
#include "ZIZEZUderar/model/GenerateError.h"
#include "array/Ops.h"

namespace zizezuderar {
namespace {

constexpr const char* kInvalidSettings =
    "Canvas size, vocabulary, and denoising steps must be positive; temperatures and thresholds must be finite and "
    "valid.";

bool finitePositive(float value) { return std::isfinite(value) && value > 0; }
bool finiteNonNegative(float value) { return std::isfinite(value) && value >= 0; }

bool modelSettingsAreValid(const BlockDiffusionLanguageModel& model) {
  return model.diffusionCanvasLength() >= 1 && model.diffusionVocabularySize() >= 1 &&
         model.diffusionMaxDenoisingSteps() >= 1 && model.diffusionStabilityThreshold() >= 0 &&
         finitePositive(model.diffusionTemperatureMin()) && finitePositive(model.diffusionTemperatureMax()) &&
         finiteNonNegative(model.diffusionEntropyBound()) && finiteNonNegative(model.diffusionConfidenceThreshold());
}

std::string shapeText(const nd::Shape& shape) {
  std::ostringstream text;
  text << '[';
  for (std::size_t i = 0; i < shape.size(); ++i) text << (i ? ", " : "") << shape[i];
  text << ']';
  return text.str();
}

// The number of prompt tokens the model will encode: the positions the mask
// keeps, or the whole row.
std::int64_t validatePrompt(const LMInput::Text& text, const BlockDiffusionLanguageModel& model) {
  const nd::Shape shape = text.tokens.shape();
  if (shape.size() != 1 && shape.size() != 2) {
    throw GenerateError::invalidAttentionMask("expected token shape [length] or [batch, length], got " +
                                              shapeText(shape) + ".");
  }
  const std::int64_t batch = shape.size() == 1 ? 1 : shape.front();
  const std::int64_t length = shape.back();
  const auto kept = blockDiffusionPromptIndices(text.mask, length, batch, unqualifiedTypeName(typeid(model)));
  return kept ? kept->size() : length;
}

nd::Array f32(double value) { return nd::scalar(value, nd::Dtype::float32); }

// The softmax probability of each position's given token; shape [1, n].
nd::Array tokenProbability(const nd::Array& logits, const nd::Array& tokens) {
  const nd::Array chosen = nd::squeeze(nd::takeAlongAxis(logits, nd::expandDims(tokens, -1), -1), -1);
  return nd::exp(chosen - nd::logSumExp(logits, {-1}));
}

// The unrevealed positions that reach the threshold; in a row where some
// position is unrevealed but none reaches it, also the most confident
// unrevealed one (the first on ties).
nd::Array confidenceTransferMask(const nd::Array& confidence, const nd::Array& unrevealed, float threshold) {
  const nd::Array passing = nd::logicalAnd(unrevealed, confidence >= f32(threshold));
  const nd::Array force =
      nd::logicalAnd(nd::any(unrevealed, -1, true), nd::logicalNot(nd::any(passing, -1, true)));
  const nd::Array masked = nd::where(unrevealed, confidence, f32(-std::numeric_limits<float>::infinity()));
  const nd::Array best = nd::argmax(masked, -1, true);
  const nd::Array positions = nd::arange(confidence.shape().back(), best.dtype());
  const nd::Array isBest = nd::equal(nd::expandDims(positions, 0), best);
  return nd::logicalOr(passing, nd::logicalAnd(force, isBest));
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

void BlockDiffusionTokenIterator::validate(const GenerateParameters& parameters,
                                           const GenerationComponents& components,
                                           const BlockDiffusionLanguageModel& model) {
  components.validate(parameters);
  if (components.logitProcessorFactory) {
    throw GenerateError::invalidDiffusionConfiguration(
        "Autoregressive logit processors cannot be applied to a denoising canvas.");
  }
  if (!modelSettingsAreValid(model) || !finiteNonNegative(parameters.diffusion.temperature)) {
    throw GenerateError::invalidDiffusionConfiguration(kInvalidSettings);
  }
  if (const auto* confidence = std::get_if<BlockDiffusionParameters::ConfidenceThreshold>(&parameters.diffusion.sampler)) {
    if (!(std::isfinite(confidence->threshold) && confidence->threshold >= 0 && confidence->threshold <= 1)) {
      throw GenerateError::invalidDiffusionConfiguration("The confidence threshold must be between 0 and 1.");
    }
  }
}

BlockDiffusionTokenIterator::BlockDiffusionTokenIterator(const LMInput& input,
                                                         std::shared_ptr<BlockDiffusionLanguageModel> model,
                                                         std::optional<KVCacheArray> cache,
                                                         const GenerateParameters& parameters,
                                                         const GenerationComponents& components)
    : BlockDiffusionTokenIterator(input, model, [&] {
        validate(parameters, components, *model);
        KVCachePlan plan = parameters.kvCachePlan();
        KVCacheArray caches = cache ? std::move(*cache) : model->newCache(&parameters);
        return std::make_shared<KVCacheStorage>(std::move(caches), std::move(plan), std::nullopt);
      }(), parameters) {}

BlockDiffusionTokenIterator::BlockDiffusionTokenIterator(const LMInput& input,
                                                         std::shared_ptr<BlockDiffusionLanguageModel> model,
                                                         std::shared_ptr<KVCacheStorage> cacheStorage,
                                                         const GenerateParameters& parameters,
                                                         const GenerationComponents& components)
    : model_(std::move(model)), cacheStorage_(std::move(cacheStorage)) {
  validate(parameters, components, *model_);
  const std::int64_t promptCount = validatePrompt(input.text, *model_);
  cacheStorage_->plan().validated(*cacheStorage_);

  prefillStepSize_ = parameters.prefillStepSize();
  maxTokens_ = parameters.maxTokens ? parameters.maxTokens : model_->diffusionDefaultMaxTokens();
  const std::int64_t modelCanvas = model_->diffusionCanvasLength();
  std::int64_t requestedMinimum = modelCanvas;
  std::int64_t requestedMaximum = modelCanvas;
  if (const auto* adaptive = std::get_if<BlockDiffusionParameters::Adaptive>(&parameters.diffusion.canvas)) {
    requestedMinimum = adaptive->minimumLength.value_or(model_->diffusionMinimumCanvasLength());
    requestedMaximum = adaptive->maximumLength.value_or(modelCanvas);
  }
  maxCanvasLength_ = std::max<std::int64_t>(1, std::min(requestedMaximum, modelCanvas));
  minCanvasLength_ = std::min(std::max<std::int64_t>(1, requestedMinimum), maxCanvasLength_);
  sampler_ = parameters.diffusion.sampler;
  denoiserTemperature_ = parameters.diffusion.temperature;
  maxDenoisingSteps_ = model_->diffusionMaxDenoisingSteps();
  entropyBound_ = model_->diffusionEntropyBound();
  temperatureMin_ = model_->diffusionTemperatureMin();
  temperatureMax_ = model_->diffusionTemperatureMax();
  prefersLogitsSelfConditioning_ = model_->diffusionPrefersLogitsSelfConditioning();
  if (!prefersLogitsSelfConditioning_) selfConditioningWeight_ = model_->diffusionSelfConditioningWeight();
  stabilityThreshold_ = model_->diffusionStabilityThreshold();
  confidenceThreshold_ = model_->diffusionConfidenceThreshold();
  vocabularySize_ = model_->diffusionVocabularySize();
  randomState_ = parameters.seed ? std::make_unique<nd::random::RandomState>(*parameters.seed)
                                 : std::make_unique<nd::random::RandomState>();

  const auto start = std::chrono::steady_clock::now();
  KVCacheArray caches = cacheStorage_->cache();
  model_->prepareDiffusion(input, caches, prefillStepSize_);
  cacheStorage_->commitProcessedTokens(promptCount);
  promptPrefillTime_ = secondsSince(start);
  cacheStorage_->plan().applyAndValidate(*cacheStorage_);
}

nd::Array BlockDiffusionTokenIterator::makeInitialCanvas(std::int64_t length) {
  nd::random::RandomState::Scope scope(*randomState_);
  return nd::random::randint(0, vocabularySize_, {1, length}, nd::Dtype::int32);
}

nd::Array BlockDiffusionTokenIterator::sampleDenoiserCanvas(const nd::Array& logits) {
  if (denoiserTemperature_ <= 0) return nd::argmax(logits, -1).astype(nd::Dtype::int32);
  nd::random::RandomState::Scope scope(*randomState_);
  return nd::random::categorical(logits / f32(denoiserTemperature_), -1).astype(nd::Dtype::int32);
}

// Sorted by ascending entropy, a position is accepted while the entropies
// ranked strictly before it sum to at least the budget; the lowest-entropy
// position is always accepted. (On the sorted entropies the inclusive
// running maximum is the entropy itself.)
nd::Array BlockDiffusionTokenIterator::acceptedTokenMask(const nd::Array& entropy) const {
  const nd::Array order = nd::argsort(entropy, -1);
  const nd::Array sorted = nd::takeAlongAxis(entropy, order, -1);
  const nd::Array excess = nd::cumsum(sorted, -1) - sorted;
  const nd::Array acceptedSorted = excess <= f32(entropyBound_);
  return nd::takeAlongAxis(acceptedSorted, nd::argsort(order, -1), -1);
}

bool BlockDiffusionTokenIterator::diffusionShouldStop(const nd::Array& argmaxCanvas, const nd::Array& entropy) {
  bool stable = true;
  if (stabilityThreshold_ > 0) {
    if (!argmaxCanvasHistory_) {
      argmaxCanvasHistory_.emplace(static_cast<std::size_t>(stabilityThreshold_),
                                   nd::full(argmaxCanvas.shape(), -1, nd::Dtype::int32));
    }
    auto& history = *argmaxCanvasHistory_;
    for (const nd::Array& earlier : history) {
      if (!nd::arrayEqual(earlier, argmaxCanvas)) {
        stable = false;
        break;
      }
    }
    history.erase(history.begin());
    history.push_back(argmaxCanvas);
  }
  return stable && nd::mean(entropy).item<float>() < confidenceThreshold_;
}

void BlockDiffusionTokenIterator::refillPendingTokens() {
  std::int64_t length = maxCanvasLength_;
  if (maxTokens_) {
    const std::int64_t remaining = *maxTokens_ - tokenCount_;
    if (remaining < 1) return;
    length = std::min(std::max(remaining, minCanvasLength_), maxCanvasLength_);
  }
  if (length < 1) return;

  KVCacheArray caches = cacheStorage_->cache();
  nd::Array canvas = makeInitialCanvas(length);
  nd::Array revealed = nd::zeros({1, length}, nd::Dtype::bool_);
  nd::Array committed = canvas;
  argmaxCanvasHistory_.reset();
  std::optional<nd::Array> selfConditioning;
  std::optional<nd::Array> block;

  for (std::int64_t t = maxDenoisingSteps_; t >= 1 && !block; --t) {
    const nd::Array logits = prefersLogitsSelfConditioning_
                                 ? model_->diffusionLogits(canvas, caches, selfConditioning)
                                 : model_->diffusionLogitsFromEmbeddings(canvas, caches, selfConditioning);
    const float temperature = temperatureMin_ + (temperatureMax_ - temperatureMin_) * static_cast<float>(t) /
                                                    static_cast<float>(maxDenoisingSteps_);
    const nd::Array scaled = logits.astype(nd::Dtype::float32) / f32(temperature);
    const nd::Array argmax = nd::argmax(scaled, -1).astype(nd::Dtype::int32);
    if (t == 1) {
      block = argmax;
      break;
    }
    const nd::Array sampled = sampleDenoiserCanvas(scaled);
    const nd::Array logp = scaled - nd::logSumExp(scaled, {-1}, true);
    const nd::Array entropy = -nd::sum(nd::exp(logp) * logp, nd::Axes{-1});

    if (std::holds_alternative<BlockDiffusionParameters::EntropyBound>(sampler_)) {
      const nd::Array accepted = acceptedTokenMask(entropy);
      canvas = nd::where(accepted, sampled, makeInitialCanvas(length));
      revealed = accepted;
      committed = argmax;
    } else {
      const float threshold = std::get<BlockDiffusionParameters::ConfidenceThreshold>(sampler_).threshold;
      const nd::Array transfer =
          confidenceTransferMask(tokenProbability(scaled, sampled), nd::logicalNot(revealed), threshold);
      committed = nd::where(transfer, sampled, committed);
      revealed = nd::logicalOr(revealed, transfer);
      canvas = nd::where(revealed, committed, makeInitialCanvas(length));
      if (nd::all(revealed).item<bool>()) {
        block = committed;
        break;
      }
    }
    selfConditioning = prefersLogitsSelfConditioning_
                           ? scaled
                           : model_->diffusionSelfConditioningEmbeddings(scaled, selfConditioningWeight_);
    nd::asyncEval({canvas, argmax, *selfConditioning});
    if (diffusionShouldStop(argmax, entropy)) block = argmax;
  }

  const std::vector<std::int32_t> tokens = block->astype(nd::Dtype::int32).toVector<std::int32_t>();
  pendingTokens_.assign(tokens.begin(), tokens.end());
  pendingIndex_ = 0;
  committedPendingIndex_ = 0;
}

void BlockDiffusionTokenIterator::commitPendingTokens(std::size_t upTo) {
  const std::size_t end = std::min(pendingIndex_, upTo);
  if (committedPendingIndex_ >= end) return;
  std::vector<std::int32_t> accepted(pendingTokens_.begin() + static_cast<std::ptrdiff_t>(committedPendingIndex_),
                                     pendingTokens_.begin() + static_cast<std::ptrdiff_t>(end));
  const auto count = static_cast<std::int64_t>(accepted.size());
  KVCacheArray caches = cacheStorage_->cache();
  model_->acceptDiffusionTokens(nd::fromVector(accepted, {1, count}), caches, prefillStepSize_);
  committedPendingIndex_ = end;
  cacheStorage_->commitProcessedTokens(count);
  cacheStorage_->plan().apply(*cacheStorage_);
  std::vector<nd::Array> pending;
  for (const auto& layer : cacheStorage_->cache()) {
    for (const nd::Array& array : layer->state()) pending.push_back(array);
  }
  nd::asyncEval(pending);
}

std::optional<TokenId> BlockDiffusionTokenIterator::next() {
  if (maxTokens_ && tokenCount_ >= *maxTokens_) {
    commitPendingTokens(pendingIndex_);
    return std::nullopt;
  }
  if (pendingIndex_ == pendingTokens_.size()) {
    commitPendingTokens(pendingIndex_);
    pendingTokens_.clear();
    pendingIndex_ = 0;
    committedPendingIndex_ = 0;
    refillPendingTokens();
  }
  if (pendingIndex_ >= pendingTokens_.size()) return std::nullopt;
  ++tokenCount_;
  return pendingTokens_[pendingIndex_++];
}

void BlockDiffusionTokenIterator::discardGeneratedToken() {
  if (pendingIndex_ == 0) return;
  --pendingIndex_;
  tokenCount_ = std::max<std::int64_t>(tokenCount_ - 1, 0);
}

void BlockDiffusionTokenIterator::finalizeGeneration() { commitPendingTokens(pendingIndex_); }

}  // namespace zizezuderar
