// LanguageModel: what a language model is to the rest of the system, with
// the defaults an architecture inherits when it gives none of its own.
//
//   BaseLanguageModel        weight loading (tokenizer check, checkpoint and
//                            weight clean-up); a module of the array layer
//   ChatConventionsProviding the model's tool-call format and reasoning
//   LanguageModel            prompt preparation, the model step, new caches
//   KVCacheDimensionProvider key/value heads per attention cache
//   HiddenStateLanguageModel models that expose their hidden states
//   BlockDiffusionLanguageModel models that decode by block diffusion
//
// Models are modules (shared, not copied) and are driven by one task at a
// time (the model's generation queue). Errors of the operations propagate
// unchanged; the defaults add none of their own. An architecture that
// overrides one form of prepare() or operator() brings the others in with
// `using LanguageModel::prepare;` (and likewise for operator()).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ZIZEZUderar/Tokenizer.h"
#include "ZIZEZUderar/cache/KVCache.h"
#include "ZIZEZUderar/cacheplan/GenerateParameters.h"
#include "ZIZEZUderar/cacheplan/KVCacheStatus.h"
#include "ZIZEZUderar/model/LMInput.h"
#include "ZIZEZUderar/model/LMOutput.h"
#include "ZIZEZUderar/model/ModelCheckpoint.h"
#include "ZIZEZUderar/cacheplan/PrefillParameters.h"
#include "array/Array.h"
#include "array/nn/Module.h"

namespace zizezuderar {

// Types of neighbouring layers that the model interface only names.
enum class ToolCallFormat;
struct ReasoningConfig;

using WeightDictionary = std::map<std::string, nd::Array>;

class BaseLanguageModel : public nd::nn::Module {
 public:
  /// Checks that the tokenizer suits the model; the default accepts any.
  virtual void validate(const Tokenizer& tokenizer) { (void)tokenizer; }
  /// Checkpoint namespaces this model does not load; none by default.
  virtual std::vector<std::string> excludedCheckpointNamespaces() const { return {}; }
  /// The default runs sanitize(weights, metadata) over the checkpoint's
  /// weights and returns the checkpoint with those replaced.
  virtual ModelCheckpoint prepareCheckpoint(const ModelCheckpoint& checkpoint);
  /// The default returns the weights unchanged.
  virtual WeightDictionary sanitize(const WeightDictionary& weights) { return weights; }
  /// The default calls sanitize(weights) and ignores the metadata.
  virtual WeightDictionary sanitize(const WeightDictionary& weights,
                                    const std::map<std::string, std::string>& metadata) {
    (void)metadata;
    return sanitize(weights);
  }
};

class ChatConventionsProviding {
 public:
  virtual ~ChatConventionsProviding() = default;
  virtual std::optional<ToolCallFormat> toolCallFormat() const { return std::nullopt; }
  virtual std::shared_ptr<const ReasoningConfig> reasoningConfig() const { return nullptr; }
};

/// A set of model capabilities over a signed 64-bit raw value.
class LMModelCapabilities {
 public:
  static constexpr LMModelCapabilities blockDiffusion() { return LMModelCapabilities(1); }

  constexpr LMModelCapabilities() = default;
  constexpr explicit LMModelCapabilities(std::int64_t rawValue) : rawValue_(rawValue) {}
  constexpr std::int64_t rawValue() const noexcept { return rawValue_; }

  constexpr bool isEmpty() const noexcept { return rawValue_ == 0; }
  constexpr bool contains(LMModelCapabilities member) const noexcept {
    return (rawValue_ & member.rawValue_) == member.rawValue_;
  }
  constexpr bool isSubset(LMModelCapabilities other) const noexcept { return (rawValue_ & ~other.rawValue_) == 0; }
  constexpr bool isDisjoint(LMModelCapabilities other) const noexcept { return (rawValue_ & other.rawValue_) == 0; }
  constexpr LMModelCapabilities unionWith(LMModelCapabilities other) const noexcept {
    return LMModelCapabilities(rawValue_ | other.rawValue_);
  }
  constexpr LMModelCapabilities intersection(LMModelCapabilities other) const noexcept {
    return LMModelCapabilities(rawValue_ & other.rawValue_);
  }
  constexpr LMModelCapabilities symmetricDifference(LMModelCapabilities other) const noexcept {
    return LMModelCapabilities(rawValue_ ^ other.rawValue_);
  }
  constexpr void insert(LMModelCapabilities member) noexcept { rawValue_ |= member.rawValue_; }
  constexpr void remove(LMModelCapabilities member) noexcept { rawValue_ &= ~member.rawValue_; }
  constexpr bool operator==(const LMModelCapabilities&) const = default;

 private:
  std::int64_t rawValue_ = 0;
};

/// The outcome of prompt preparation: the prompt part the caller still has
/// to run (`Text`), or the output for the last prompt position.
using PrepareResult = std::variant<LMInput::Text, LMOutput>;

class LanguageModel : public BaseLanguageModel, public ChatConventionsProviding {
 public:
  /// Readies derived state after loading; does nothing by default.
  virtual void prepare() {}
  /// By default `blockDiffusion` exactly when the model is a
  /// BlockDiffusionLanguageModel, else empty.
  virtual LMModelCapabilities capabilities() const;
  /// Runs (part of) the prompt through the model. Every family gives its own.
  virtual PrepareResult prepare(const LMInput& input, KVCacheArray& cache, const std::optional<LMOutput::State>& state,
                                const PrefillParameters& prefill) = 0;
  /// prepare(input, cache, state, prefill) with the window size as step size,
  /// balanced chunking and no callbacks.
  PrepareResult prepare(const LMInput& input, KVCacheArray& cache, const std::optional<LMOutput::State>& state,
                        std::optional<std::int64_t> windowSize);
  /// One step with state. The default returns the logits of the plain token
  /// call on the text's tokens and no state.
  virtual LMOutput operator()(const LMInput::Text& text, KVCacheArray* cache,
                              const std::optional<LMOutput::State>& state);
  /// The default is the step above.
  virtual LMOutput nextTokenLogits(const LMInput::Text& text, KVCacheArray* cache,
                                   const std::optional<LMOutput::State>& state) {
    return (*this)(text, cache, state);
  }
  /// The plain token call. A model that only takes the stateful call must
  /// never be driven through it: the default stops the process.
  virtual nd::Array operator()(const nd::Array& tokens, KVCacheArray* cache);
  /// A new cache per layer for a generation (parameters may be absent).
  virtual KVCacheArray newCache(const GenerateParameters* parameters) = 0;
  /// What a generation with these parameters would get, without generating:
  /// the default measures newCache(parameters) against the parameters' plan
  /// (phase `planned`). Throws the resolution errors and newCache's errors.
  virtual KVCacheStatus cacheStatus(const GenerateParameters* parameters);
};

class KVCacheDimensionProvider {
 public:
  virtual ~KVCacheDimensionProvider() = default;
  /// Key/value heads of each layer that holds an attention cache.
  virtual std::vector<std::int64_t> kvHeads() const = 0;
  /// The default caches of such a model: one makeAttentionKVCache cache per
  /// kvHeads entry (only the count is used). Throws what that throws.
  KVCacheArray makeAttentionCaches(const GenerateParameters* parameters) const;
};

class HiddenStateLanguageModel : public LanguageModel {
 public:
  virtual nd::Array hiddenStates(const nd::Array& tokens, KVCacheArray* cache) = 0;
  virtual nd::Array projectLogits(const nd::Array& hiddenStates) = 0;
};

class BlockDiffusionLanguageModel : public LanguageModel {
 public:
  virtual std::int64_t diffusionCanvasLength() const = 0;
  virtual std::int64_t diffusionMinimumCanvasLength() const { return 64; }
  virtual std::int64_t diffusionMaxDenoisingSteps() const = 0;
  virtual float diffusionEntropyBound() const = 0;
  virtual float diffusionTemperatureMin() const { return 0.4f; }
  virtual float diffusionTemperatureMax() const { return 0.8f; }
  virtual std::int64_t diffusionStabilityThreshold() const { return 1; }
  virtual float diffusionConfidenceThreshold() const { return 0.005f; }
  virtual std::int64_t diffusionVocabularySize() const = 0;
  virtual std::optional<std::int64_t> diffusionDefaultMaxTokens() const { return std::nullopt; }
  virtual bool diffusionPrefersLogitsSelfConditioning() const { return false; }
  virtual void prepareDiffusion(const LMInput& input, KVCacheArray& cache, std::optional<std::int64_t> windowSize) = 0;
  virtual void acceptDiffusionTokens(const nd::Array& tokens, KVCacheArray& cache,
                                     std::optional<std::int64_t> windowSize) = 0;
  virtual nd::Array diffusionLogits(const nd::Array& canvasTokens, KVCacheArray& cache,
                                    const std::optional<nd::Array>& selfConditioningLogits) = 0;
  /// The default passes the embeddings in the logits' place.
  virtual nd::Array diffusionLogitsFromEmbeddings(const nd::Array& canvasTokens, KVCacheArray& cache,
                                                  const std::optional<nd::Array>& selfConditioningEmbeddings) {
    return diffusionLogits(canvasTokens, cache, selfConditioningEmbeddings);
  }
  virtual std::optional<nd::Array> diffusionSelfConditioningWeight() const { return std::nullopt; }
  /// The default returns the logits unchanged.
  virtual nd::Array diffusionSelfConditioningEmbeddings(const nd::Array& logits,
                                                        const std::optional<nd::Array>& weight) const {
    (void)weight;
    return logits;
  }
};

/// With `tiedWordEmbeddings`, drops every weight whose key has a dotted piece
/// equal to "lm_head" (the output projection then reuses the embeddings);
/// otherwise returns the weights unchanged.
WeightDictionary filterLMHeadWeights(const WeightDictionary& weights, bool tiedWordEmbeddings);

}  // namespace zizezuderar
