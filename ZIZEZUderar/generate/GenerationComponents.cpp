#include "ZIZEZUderar/generate/GenerationComponents.h"

#include <vector>

#include "ZIZEZUderar/generate/ChainedLogitProcessor.h"
#include "ZIZEZUderar/generate/SamplingParameters.h"
#include "ZIZEZUderar/generate/SuppressedTokens.h"

namespace zizezuderar {

std::unique_ptr<LogitProcessor> chainProcessors(std::unique_ptr<LogitProcessor> first,
                                                std::unique_ptr<LogitProcessor> second) {
  if (!first) return second;
  if (!second) return first;
  std::vector<std::unique_ptr<LogitProcessor>> both;
  both.push_back(std::move(first));
  both.push_back(std::move(second));
  return std::make_unique<ChainedLogitProcessor>(std::move(both));
}

void GenerationComponents::validate(const GenerateParameters& parameters) const {
  if (parameterValidator) parameterValidator(parameters);
}

std::unique_ptr<LogitProcessor> GenerationComponents::logitProcessor(const GenerateParameters& parameters) const {
  return chainProcessors(penaltyProcessorFor(parameters), logitProcessorFactory ? logitProcessorFactory() : nullptr);
}

std::unique_ptr<LogitProcessor> GenerationComponents::logitProcessor(
    const GenerateParameters& parameters, const std::shared_ptr<const LanguageModel>& model) const {
  std::unique_ptr<LogitProcessor> suppressor;
  if (auto suppress = suppressTokensProcessorFor(model)) {
    suppressor = std::make_unique<SuppressTokensProcessor>(std::move(*suppress));
  }
  return chainProcessors(logitProcessor(parameters), std::move(suppressor));
}

GenerationComponents GenerationComponents::appendingLogitProcessor(LogitProcessorFactory factory) const {
  GenerationComponents result = *this;
  if (!logitProcessorFactory) {
    result.logitProcessorFactory = std::move(factory);
    return result;
  }
  result.logitProcessorFactory = [existing = logitProcessorFactory, added = std::move(factory)] {
    std::unique_ptr<LogitProcessor> first = existing();
    return chainProcessors(std::move(first), added());
  };
  return result;
}

GenerationComponents GenerationComponents::appendingParameterValidator(ParameterValidator validator) const {
  GenerationComponents result = *this;
  if (!parameterValidator) {
    result.parameterValidator = std::move(validator);
    return result;
  }
  result.parameterValidator = [existing = parameterValidator, added = std::move(validator)](
                                  const GenerateParameters& parameters) {
    existing(parameters);
    added(parameters);
  };
  return result;
}

}  // namespace zizezuderar
