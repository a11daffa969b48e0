// Which parts of a model a load reads now, skips, or defers.
//
// A model with components adopts ModelComponentsProviding: per model
// component, the checkpoint components holding its tensors (their
// namespaces, and the module path their tensors fill as destination), and
// optionally on-demand handles that build a part when asked.
//
// `prepareComponents` runs after the model's modules exist and before its
// main checkpoint is read. Per model component: with a handle, an excluded
// part or one loaded `onFirstUse` has its modules removed from the model and
// its namespaces skipped by the main read (the handle is pending when
// deferred, unavailable when excluded); with `immediate` the part is read
// with the rest (a module the model lacks is placed from the handle's
// rebuilt modules when it has one, else the namespaces are skipped) and the
// handle is unavailable. Without a handle the part is built in: excluding it
// only logs a warning on the "model-component" logger. It returns the
// namespaces the main read must skip.
//
// `neededComponents` names what an input needs (vision for an image or a
// video); `pendingOnDemandComponents` picks the still-deferred handles among
// them; `loadOnDemandComponents` builds them one after another, stopping at
// the first failure.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ZIZEZUderar/config/BaseConfiguration.h"
#include "ZIZEZUderar/loading/CheckpointComponent.h"
#include "ZIZEZUderar/loading/ModelComponent.h"
#include "ZIZEZUderar/loading/OnDemandComponent.h"
#include "ZIZEZUderar/model/LMInput.h"
#include "ZIZEZUderar/model/LanguageModel.h"

namespace zizezuderar {

class ModelComponentsProviding {
 public:
  virtual ~ModelComponentsProviding() = default;
  virtual std::map<ModelComponent, std::vector<CheckpointComponent>> modelComponents() const = 0;
  virtual std::vector<std::shared_ptr<AnyOnDemandComponent>> onDemandComponents() const { return {}; }
};

/// One checkpoint component per name n: namespaces n and "model." + n,
/// destination n, nothing excluded.
std::vector<CheckpointComponent> checkpointModules(const std::vector<std::string>& names);

/// {vision} when the input carries an image or a video, else empty.
std::set<ModelComponent> neededComponents(const LMInput& input);

/// `model` must be owned by a std::shared_ptr when it has components (the
/// deferred parts' preparation holds it weakly). Throws the errors of
/// replacing modules.
std::vector<std::string> prepareComponents(BaseLanguageModel& model, const std::vector<std::filesystem::path>& urls,
                                           const std::set<ModelComponent>& excluded, ComponentLoading loading,
                                           const std::optional<BaseConfiguration::PerLayerQuantization>& plan);

std::vector<std::shared_ptr<AnyOnDemandComponent>> pendingOnDemandComponents(
    const BaseLanguageModel& model, const std::set<ModelComponent>& among);

void loadOnDemandComponents(const std::vector<std::shared_ptr<AnyOnDemandComponent>>& components);

}  // namespace zizezuderar
