// Filling a newly built model from its folder's weight files.
//
// `loadWeights` selects the weight files (with the model's extra files when
// it names any), prepares the model's components (prepareComponents: parts
// excluded or deferred are removed and skipped), reads every other tensor
// outside the model's excluded namespaces in parallel, attaches the quantisation plan (the per-layer plan when
// given, else the default quantisation with no per-layer entries, else
// none), lets the model prepare the checkpoint, quantises the layers the
// checkpoint stores quantised, installs the tensors with full verification
// (a missing, left-over or mis-shaped tensor is an nd::nn::UpdateError naming
// its key) and materialises the model for inference.
//
// Errors of every step pass unchanged. A failed load stops where it failed:
// layers already quantised stay quantised, so the caller discards a model
// whose load failed (the factories never hand such a model out).
//
// The synchronous form runs on the caller's thread (the parallel read blocks
// it); `loadWeightsInBackground` runs the same steps on a thread of its own,
// with the caller's bound progress reporter, and its future yields the
// outcome. The model must not be used by anyone else until the load ends.
#pragma once

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ZIZEZUderar/config/BaseConfiguration.h"
#include "ZIZEZUderar/loading/ModelComponent.h"
#include "ZIZEZUderar/loading/WeightFiles.h"
#include "ZIZEZUderar/model/LanguageModel.h"

namespace zizezuderar {

/// A model some of whose weights lie in files the normal selection would
/// not pick; names are relative to the model folder.
class AdditionalWeightFilesProviding {
 public:
  virtual ~AdditionalWeightFilesProviding() = default;
  virtual std::vector<std::string> additionalWeightFiles() const = 0;
};

struct WeightLoadRequest {
  std::filesystem::path modelDirectory;
  std::optional<BaseConfiguration::Quantization> quantization = std::nullopt;
  std::optional<BaseConfiguration::PerLayerQuantization> perLayerQuantization = std::nullopt;
  WeightFileSelection weightFileSelection = WeightFileSelection::automatic;
  /// On-demand components left out: removed from the model, never read.
  std::set<ModelComponent> excludedComponents = {};
  /// Whether on-demand components are deferred or read with the model.
  ComponentLoading componentLoading = ComponentLoading::onFirstUse;
  CheckpointReadOptions readOptions = {};
};

void loadWeights(BaseLanguageModel& model, const WeightLoadRequest& request);

std::future<void> loadWeightsInBackground(std::shared_ptr<BaseLanguageModel> model, WeightLoadRequest request);

}  // namespace zizezuderar
