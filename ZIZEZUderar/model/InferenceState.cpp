#include "ZIZEZUderar/model/InferenceState.h"

#include "array/Memory.h"

#include <cxxabi.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <memory>
#include <string_view>
#include <typeinfo>

namespace zizezuderar {
namespace {

// The demangled name of the model's dynamic type, with its namespaces joined
// by full stops.
std::string fullTypeName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   std::free);
  const std::string_view name = status == 0 && demangled ? demangled.get() : type.name();
  std::string joined;
  for (std::size_t at = 0; at < name.size(); ++at) {
    if (name.substr(at, 2) == "::") {
      joined += '.';
      ++at;
    } else {
      joined += name[at];
    }
  }
  return joined;
}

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
    InferenceStatePreparationFailure failure{fullTypeName(typeid(model)), std::current_exception(), {}};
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
