#include "ZIZEZUderar/model/InferenceState.h"

#include "ZIZEZUderar/TypeNames.h"
#include "array/Memory.h"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <typeinfo>

namespace zizezuderar {
namespace {

std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& exception) {
    return exception.what();
  } catch (...) {
    return "unknown error";
  }
}

spdlog::logger& inferenceStateLogger() {
  static const std::shared_ptr<spdlog::logger> logger = [] {
    if (auto registered = spdlog::get("inference-state")) return registered;
    return spdlog::stderr_logger_mt("inference-state");
  }();
  return *logger;
}

}  // namespace

InferenceStatePreparationReport prepareInferenceState(BaseLanguageModel& model) {
  auto* languageModel = dynamic_cast<LanguageModel*>(&model);
  if (!languageModel) return {};
  try {
    languageModel->prepare();
    return {};
  } catch (...) {
    InferenceStatePreparationFailure failure{qualifiedTypeName(typeid(model)), std::current_exception(), {}};
    failure.description = describe(failure.error);
    inferenceStateLogger().error("Failed to prepare inference state for {}: {}", failure.modelType,
                                 failure.description);
    return {{std::move(failure)}};
  }
}

InferenceStatePreparationReport materializeModelForInference(BaseLanguageModel& model) {
  InferenceStatePreparationReport report = prepareInferenceState(model);
  nd::eval(model.innerState());
  nd::memory::clearCache();
  return report;
}

}  // namespace zizezuderar
