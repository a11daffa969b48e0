// GenerateParameters: one generation's settings, a plain copyable value that
// every token iterator reads once when it is built. This layer reads only the
// KV-cache ones: the typed request `kvCache`, or the loose fields (maxKVSize,
// kvBits, kvGroupSize, quantizedKVStart, kvScheme) that older callers set.
// Setting both forms is refused when the request is resolved. The sampling
// and penalty fields are turned into a sampler and a penalty processor by
// generate/SamplingParameters.h; `diffusion` is read only by block-diffusion
// decoding.
//
// Resolution turns either form into one KVCacheConfiguration and one
// KVCachePlan; it never changes the parameters and throws
// KVCacheConfigurationError before anything else happens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ZIZEZUderar/cacheplan/BlockDiffusionParameters.h"
#include "ZIZEZUderar/cacheplan/KVCacheConfiguration.h"
#include "ZIZEZUderar/cacheplan/KVCachePlan.h"
#include "ZIZEZUderar/cacheplan/PrefillParameters.h"
#include "ZIZEZUderar/toolcalls/ToolCallPolicy.h"

namespace zizezuderar {

struct GenerateParameters {
  /// How the prompt is prefilled.
  PrefillParameters prefill;
  /// Upper bound on generated tokens; absent means no bound.
  std::optional<std::int64_t> maxTokens;
  /// Loose capacity in tokens; also narrows larger sliding windows.
  std::optional<std::int64_t> maxKVSize;
  /// The typed request; its rewind sizes the reserve of new rotating caches.
  std::optional<KVCacheConfiguration> kvCache;
  std::optional<std::int64_t> kvBits;
  std::int64_t kvGroupSize = 64;
  std::int64_t quantizedKVStart = 0;
  /// "affine4", "affine8", a turbo or a variance-normalised scheme name.
  std::optional<std::string> kvScheme;

  /// Exactly 0 means greedy decoding; any other value divides the logits.
  float temperature = 0.6f;
  /// Active only strictly between 0 and 1.
  float topP = 1.0f;
  /// Active only when greater than 0.
  std::int64_t topK = 0;
  /// Active only when greater than 0.
  float minP = 0.0f;
  /// Alternatives recorded with each token's log probability; absent records
  /// nothing, a negative count records no alternatives.
  std::optional<std::int64_t> logProbabilities;
  /// Seed of the sampler's random state; absent means unseeded.
  std::optional<std::uint64_t> seed;
  /// Each penalty is off when absent or 0, or when its window is 0 or less.
  std::optional<float> repetitionPenalty;
  std::int64_t repetitionContextSize = 20;
  std::optional<float> presencePenalty;
  std::int64_t presenceContextSize = 20;
  std::optional<float> frequencyPenalty;
  std::int64_t frequencyContextSize = 20;
  /// How tool calls found in the output are recovered and validated.
  ToolCallPolicy toolCallPolicy;
  /// How a block-diffusion model decodes; other models ignore it.
  BlockDiffusionParameters diffusion;

  std::optional<std::int64_t> prefillStepSize() const { return prefill.stepSize; }
  void setPrefillStepSize(std::optional<std::int64_t> stepSize) { prefill.stepSize = stepSize; }

  /// Whether every loose KV-cache field is at its default.
  bool looseKVFieldsUntouched() const;

  /// The typed request, or the configuration the loose fields describe
  /// (absent when they ask for nothing).
  std::optional<KVCacheConfiguration> resolvedKVCacheConfiguration() const;
  /// The resolved configuration with where it came from.
  KVCachePlan kvCachePlan() const;
  /// The resolved capacity; throws invalidRewindCapacity when it and the
  /// rewind reserve overflow together.
  std::optional<KVCacheConfiguration::Capacity> effectiveKVCacheCapacity() const;
  /// The rewind reserve of the typed request; 0 without one.
  std::int64_t rewindReserve() const;
};

}  // namespace zizezuderar
