#include "ZIZEZUderar/loading/LoadWeights.h"

#include <thread>

#include "ZIZEZUderar/loading/CheckpointRenaming.h"
#include "ZIZEZUderar/loading/ComponentPreparation.h"
#include "ZIZEZUderar/loading/LoadProgress.h"
#include "ZIZEZUderar/model/InferenceState.h"

namespace zizezuderar {

namespace {

std::optional<BaseConfiguration::PerLayerQuantization> quantizationPlan(const WeightLoadRequest& request) {
  if (request.perLayerQuantization) return request.perLayerQuantization;
  if (request.quantization) return BaseConfiguration::PerLayerQuantization(request.quantization, {});
  return std::nullopt;
}

}  // namespace

void loadWeights(BaseLanguageModel& model, const WeightLoadRequest& request) {
  std::vector<std::string> extraFiles;
  if (const auto* provider = dynamic_cast<const AdditionalWeightFilesProviding*>(&model)) {
    extraFiles = provider->additionalWeightFiles();
  }
  const auto files = safetensorWeightURLs(request.modelDirectory, request.weightFileSelection, extraFiles);
  const auto plan = quantizationPlan(request);
  std::vector<std::string> skipped =
      prepareComponents(model, files, request.excludedComponents, request.componentLoading, plan);
  for (std::string& space : model.excludedCheckpointNamespaces()) skipped.push_back(std::move(space));
  ModelCheckpoint checkpoint = loadModelCheckpoint(files, skipped, request.readOptions);
  checkpoint.perLayerQuantization = plan;
  const ModelCheckpoint prepared = model.prepareCheckpoint(checkpoint);
  applyCheckpoint(prepared, model);
  materializeModelForInference(model);
}

std::future<void> loadWeightsInBackground(std::shared_ptr<BaseLanguageModel> model, WeightLoadRequest request) {
  std::packaged_task<void()> task(
      [model = std::move(model), request = std::move(request),
       reporter = ModelLoadProgressScope::current()] {
        const ModelLoadProgressScope scope(reporter);
        loadWeights(*model, request);
      });
  std::future<void> outcome = task.get_future();
  std::thread(std::move(task)).detach();
  return outcome;
}

}  // namespace zizezuderar
