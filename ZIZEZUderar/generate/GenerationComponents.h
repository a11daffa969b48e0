// GenerationComponents: what a caller injects into a generation besides its
// parameters: a factory of an extra logit processor (called once per
// generation, so each gets its own) and a validator that may refuse the
// parameters before any work starts. A plain value; the two functions may be
// called from several generations at once and must allow that.
#pragma once

#include <functional>
#include <memory>

#include "ZIZEZUderar/cacheplan/GenerateParameters.h"
#include "ZIZEZUderar/generate/LogitProcessor.h"
#include "ZIZEZUderar/model/LanguageModel.h"

namespace zizezuderar {

struct GenerationComponents {
  using LogitProcessorFactory = std::function<std::unique_ptr<LogitProcessor>()>;
  /// Throws to refuse the parameters.
  using ParameterValidator = std::function<void(const GenerateParameters&)>;

  LogitProcessorFactory logitProcessorFactory;
  ParameterValidator parameterValidator;

  /// Runs the validator, when there is one; its error reaches the caller.
  void validate(const GenerateParameters& parameters) const;
  /// The parameters' penalty processor followed by the injected one; either
  /// alone when the other is absent; null when both are.
  std::unique_ptr<LogitProcessor> logitProcessor(const GenerateParameters& parameters) const;
  /// As above, followed by the suppression of the model's suppressed tokens.
  std::unique_ptr<LogitProcessor> logitProcessor(const GenerateParameters& parameters,
                                                 const std::shared_ptr<const LanguageModel>& model) const;
  /// A copy whose factory chains the existing processor (if any) and then
  /// the new one.
  GenerationComponents appendingLogitProcessor(LogitProcessorFactory factory) const;
  /// A copy whose validator runs the existing one first (its error stops
  /// the new one from running) and then the new one.
  GenerationComponents appendingParameterValidator(ParameterValidator validator) const;
};

/// One processor running `first` then `second`; either alone when the other
/// is null.
std::unique_ptr<LogitProcessor> chainProcessors(std::unique_ptr<LogitProcessor> first,
                                                std::unique_ptr<LogitProcessor> second);

}  // namespace zizezuderar
