#include "ZIZEZUderar/adapters/ModelAdapter.h"

namespace zizezuderar {

ModelAdapterError ModelAdapterError::unsupportedAdapterType(std::string explanation) {
  const std::string message = explanation;
  return ModelAdapterError(Kind::unsupportedAdapterType, std::move(explanation), "", message);
}

ModelAdapterError ModelAdapterError::unsupportedLayer(std::string key, std::string type) {
  const std::string message = "unsupportedLayer(key: " + key + ", type: " + type + ")";
  return ModelAdapterError(Kind::unsupportedLayer, std::move(key), std::move(type), message);
}

ModelAdapterError ModelAdapterError::incompatibleModelType() {
  return ModelAdapterError(Kind::incompatibleModelType, "", "", "incompatibleModelType");
}

void loadAdapter(LanguageModel& model, const ModelAdapter& adapter) {
  try {
    adapter.load(model);
  } catch (...) {
    prepareInferenceState(model);
    throw;
  }
  prepareInferenceState(model);
}

void fuseAdapter(LanguageModel& model, const ModelAdapter& adapter) {
  try {
    adapter.fuse(model);
  } catch (...) {
    prepareInferenceState(model);
    throw;
  }
  prepareInferenceState(model);
}

void unloadAdapter(LanguageModel& model, const ModelAdapter& adapter) noexcept {
  adapter.unload(model);
  prepareInferenceState(model);
}

}  // namespace zizezuderar
