// ModelAdapter: a set of extra weights that changes what a loaded language
// model computes without rewriting its checkpoint. An adapter installs
// itself into a model (`load`), merges itself into the base weights
// (`fuse`) or takes its layers out again (`unload`, which never fails and
// changes nothing on a model that does not carry it).
//
// The model-side operations (`loadAdapter`, `fuseAdapter`, `unloadAdapter`,
// `performWithAdapter`) call the adapter and then prepare the model's
// inference state again, whatever the outcome; a failed preparation is
// logged, never reported. `performWithAdapter` leaves the model without the
// adapter when it returns or throws, and reports the load's error, else the
// body's.
//
// Nothing here locks: the caller keeps every other use of the model (above
// all generation) away meanwhile, for example by running inside the
// model's container.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include "ZIZEZUderar/model/InferenceState.h"
#include "ZIZEZUderar/model/LanguageModel.h"

namespace zizezuderar {

/// The error of the adapter area. what() renders the case with its payload:
/// the explanation itself for unsupportedAdapterType.
class ModelAdapterError : public std::runtime_error {
 public:
  enum class Kind { unsupportedAdapterType, unsupportedLayer, incompatibleModelType };

  static ModelAdapterError unsupportedAdapterType(std::string explanation);
  static ModelAdapterError unsupportedLayer(std::string key, std::string type);
  static ModelAdapterError incompatibleModelType();

  Kind kind() const noexcept { return kind_; }
  /// The explanation, or the module's path for unsupportedLayer.
  const std::string& payload() const noexcept { return payload_; }
  /// The module's class name for unsupportedLayer.
  const std::string& type() const noexcept { return type_; }
  bool operator==(const ModelAdapterError& other) const {
    return kind_ == other.kind_ && payload_ == other.payload_ && type_ == other.type_;
  }

 private:
  ModelAdapterError(Kind kind, std::string payload, std::string type, const std::string& message)
      : std::runtime_error(message), kind_(kind), payload_(std::move(payload)), type_(std::move(type)) {}
  Kind kind_;
  std::string payload_;
  std::string type_;
};

class ModelAdapter {
 public:
  virtual ~ModelAdapter() = default;
  virtual void load(LanguageModel& model) const = 0;
  virtual void fuse(LanguageModel& model) const = 0;
  virtual void unload(LanguageModel& model) const noexcept = 0;
};

void loadAdapter(LanguageModel& model, const ModelAdapter& adapter);
void fuseAdapter(LanguageModel& model, const ModelAdapter& adapter);
void unloadAdapter(LanguageModel& model, const ModelAdapter& adapter) noexcept;

/// Loads the adapter, runs `body`, unloads it; the inference state is
/// prepared after each change (once only when the load fails, after the
/// unload that follows it).
template <class Body>
auto performWithAdapter(LanguageModel& model, const ModelAdapter& adapter, Body&& body) -> decltype(body()) {
  try {
    adapter.load(model);
  } catch (...) {
    adapter.unload(model);
    prepareInferenceState(model);
    throw;
  }
  prepareInferenceState(model);
  struct Unloader {
    LanguageModel& model;
    const ModelAdapter& adapter;
    ~Unloader() {
      adapter.unload(model);
      prepareInferenceState(model);
    }
  } unloader{model, adapter};
  return body();
}

}  // namespace zizezuderar
