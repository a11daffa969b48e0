// On-demand model components: parts of a model (a vision tower) built from
// the weight files when first needed instead of with the model.
//
// An AnyOnDemandComponent is the handle of one deferred part: `make` builds
// an empty module of the part, and the handle's state is `unavailable`
// (initially, or when the part was excluded, built in, or never prepared),
// `pending` with a source (the weight files, the part's namespaces, its
// quantisation plan and the model's checkpoint preparation), or `loaded`.
// `loadModule()` builds a pending part — reads only its tensors, prepares,
// quantises and installs them with full verification, evaluates the module
// — and keeps it; a failed build leaves the handle pending, so the next call
// tries again. Asking an unavailable handle throws OnDemandComponentError.
//
// Two locks: `loadLock` is held for a whole build, so one build of a handle
// runs at a time and a second request waits and then finds the module;
// `stateLock` guards only reads and stores of the state, so isLoaded(),
// isPending() and loadedTensors() never wait for a build. Lock order:
// loadLock, then stateLock.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ZIZEZUderar/config/BaseConfiguration.h"
#include "ZIZEZUderar/loading/ModelComponent.h"
#include "ZIZEZUderar/model/ModelCheckpoint.h"
#include "array/nn/Module.h"

namespace zizezuderar {

class OnDemandComponentError : public std::runtime_error {
 public:
  explicit OnDemandComponentError(const ModelComponent& component)
      : std::runtime_error("The model was loaded without its " + component.name() + " component."),
        component_(component) {}
  const ModelComponent& component() const noexcept { return component_; }

 private:
  ModelComponent component_;
};

class AnyOnDemandComponent {
 public:
  struct Source {
    std::vector<std::filesystem::path> urls;
    std::vector<std::string> namespaces;
    std::optional<BaseConfiguration::PerLayerQuantization> perLayerQuantization;
    std::function<ModelCheckpoint(const ModelCheckpoint&)> prepare;

    /// The part's tensors of `urls` (names under one of `namespaces`), with
    /// the source's plan.
    ModelCheckpoint checkpoint() const;
  };

  AnyOnDemandComponent(ModelComponent component, std::function<std::shared_ptr<nd::nn::Module>()> make)
      : component_(std::move(component)), make_(std::move(make)) {}
  virtual ~AnyOnDemandComponent() = default;

  const ModelComponent& component() const noexcept { return component_; }
  std::shared_ptr<nd::nn::Module> make() const { return make_(); }

  bool isLoaded() const;
  bool isPending() const;
  /// The loaded module's arrays, or nothing before it is loaded.
  std::optional<std::vector<nd::Array>> loadedTensors() const;
  /// A source makes the handle pending; none makes it unavailable.
  void setSource(std::optional<Source> source);
  /// The module, built first when pending. Takes loadLock.
  std::shared_ptr<nd::nn::Module> loadModule();
  /// loadModule() on a thread of its own; waits for it.
  void loadInBackground();

 private:
  std::shared_ptr<nd::nn::Module> build();

  ModelComponent component_;
  std::function<std::shared_ptr<nd::nn::Module>()> make_;
  mutable std::mutex stateLock_;
  std::mutex loadLock_;
  std::optional<Source> source_;
  std::shared_ptr<nd::nn::Module> loaded_;
};

template <class T>
class OnDemandComponent : public AnyOnDemandComponent {
 public:
  OnDemandComponent(ModelComponent component, std::function<std::shared_ptr<T>()> make)
      : AnyOnDemandComponent(std::move(component), [make = std::move(make)] { return make(); }) {}
  std::shared_ptr<T> load() { return std::static_pointer_cast<T>(loadModule()); }
};

}  // namespace zizezuderar
