// Readying a loaded model for inference.
//
// After weights are applied (or a model is altered: adapters fused or
// removed, a checkpoint converted), `prepareInferenceState` gives a
// LanguageModel the chance to build derived state through its `prepare()`.
// A failure there does not stop loading: it is logged once at error level on
// the "inference-state" logger ("Failed to prepare inference state for
// <type>: <error>") and returned in the report, and the model stays as it
// was. `materializeModelForInference` then also computes every array the
// model holds and hands the array layer's spare memory back.
//
// Both run on the caller's thread and take no lock; neither throws. The
// "inference-state" logger is taken from spdlog's registry on the first
// failure (made, writing to standard error, when none is registered) and
// kept for the life of the process.
#pragma once

#include "ZIZEZUderar/model/LanguageModel.h"

#include <exception>
#include <string>
#include <vector>

namespace zizezuderar {

struct InferenceStatePreparationFailure {
  // The model's full type name, namespace included ("textlm.LlamaModel").
  std::string modelType;
  // What the model's preparation threw, and its description.
  std::exception_ptr error;
  std::string description;
};

struct InferenceStatePreparationReport {
  // At most one failure.
  std::vector<InferenceStatePreparationFailure> failures;
  bool succeeded() const noexcept { return failures.empty(); }
};

// Calls the model's prepare() when it is a LanguageModel; other models get an
// empty report and nothing is called.
InferenceStatePreparationReport prepareInferenceState(BaseLanguageModel& model);

// prepareInferenceState, then evaluates every array the model holds and
// clears the array layer's buffer cache.
InferenceStatePreparationReport materializeModelForInference(BaseLanguageModel& model);

}  // namespace zizezuderar
