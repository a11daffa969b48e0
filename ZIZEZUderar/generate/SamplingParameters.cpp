#include "ZIZEZUderar/generate/SamplingParameters.h"

#include "ZIZEZUderar/generate/PenaltyProcessor.h"
#include "ZIZEZUderar/generate/Samplers.h"

namespace zizezuderar {
namespace {

bool active(const std::optional<float>& penalty, std::int64_t contextSize) {
  return penalty && *penalty != 0.0f && contextSize > 0;
}

}  // namespace

std::unique_ptr<LogitSampler> samplerFor(const GenerateParameters& p) {
  if (p.temperature == 0.0f) return std::make_unique<ArgMaxSampler>();
  const bool filtered = (p.topP > 0.0f && p.topP < 1.0f) || p.topK > 0 || p.minP > 0.0f;
  if (filtered) return std::make_unique<TopPSampler>(p.temperature, p.topP, p.topK, p.minP, p.seed);
  return std::make_unique<CategoricalSampler>(p.temperature, p.seed);
}

std::unique_ptr<LogitProcessor> penaltyProcessorFor(const GenerateParameters& p) {
  std::optional<RepetitionContext> repetition;
  std::optional<PresencePenaltyContext> presence;
  std::optional<FrequencyPenaltyContext> frequency;
  if (active(p.repetitionPenalty, p.repetitionContextSize)) {
    repetition.emplace(*p.repetitionPenalty, p.repetitionContextSize);
  }
  if (active(p.presencePenalty, p.presenceContextSize)) presence.emplace(*p.presencePenalty, p.presenceContextSize);
  if (active(p.frequencyPenalty, p.frequencyContextSize)) {
    frequency.emplace(*p.frequencyPenalty, p.frequencyContextSize);
  }
  if (!repetition && !presence && !frequency) return nullptr;
  return std::make_unique<PenaltyProcessor>(std::move(repetition), std::move(presence), std::move(frequency));
}

}  // namespace zizezuderar
