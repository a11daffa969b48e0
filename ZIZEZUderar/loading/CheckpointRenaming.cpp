#include "ZIZEZUderar/loading/CheckpointRenaming.h"

#include <utility>

#include "array/nn/ParameterTree.h"

namespace zizezuderar {

CheckpointMappingError::CheckpointMappingError(std::string first, std::string second, std::string destination)
    : std::runtime_error("Checkpoint names '" + first + "' and '" + second + "' both map to '" + destination + "'."),
      first_(std::move(first)),
      second_(std::move(second)),
      destination_(std::move(destination)) {}

const std::map<std::string, std::string>& metadataForWeight(const ModelCheckpoint& checkpoint,
                                                            const std::string& name) {
  const auto found = checkpoint.weightMetadata.find(name);
  return found != checkpoint.weightMetadata.end() ? found->second : checkpoint.metadata;
}

ModelCheckpoint mapNames(const ModelCheckpoint& checkpoint, const CheckpointRenaming& rename) {
  ModelCheckpoint result;
  result.metadata = checkpoint.metadata;
  std::map<std::string, std::string> takenBy;
  // std::map iterates in ascending byte order: the first of a colliding pair
  // is always the smaller name.
  for (const auto& [name, array] : checkpoint.weights) {
    std::optional<std::string> target = rename(name);
    if (!target) continue;
    const auto [slot, inserted] = takenBy.emplace(*target, name);
    if (!inserted) throw CheckpointMappingError(slot->second, name, *target);
    result.weights.emplace(*target, array);
    result.weightMetadata.emplace(*target, metadataForWeight(checkpoint, name));
  }
  if (checkpoint.perLayerQuantization) {
    const auto& plan = *checkpoint.perLayerQuantization;
    std::map<std::string, BaseConfiguration::QuantizationOption> layers;
    std::map<std::string, std::string> keyTakenBy;
    for (const auto& [key, option] : plan.perLayerQuantization()) {
      std::optional<std::string> target = rename(key);
      if (!target) continue;
      const auto [slot, inserted] = keyTakenBy.emplace(*target, key);
      if (!inserted) throw CheckpointMappingError(slot->second, key, *target);
      layers.emplace(*target, option);
    }
    result.perLayerQuantization.emplace(plan.quantization(), std::move(layers));
  }
  return result;
}

ModelCheckpoint mapNames(const ModelCheckpoint& checkpoint, const CheckpointNameMapping& mapping) {
  return mapNames(checkpoint, [&mapping](const std::string& name) { return mapping.mapName(name); });
}

void applyCheckpoint(const ModelCheckpoint& checkpoint, nd::nn::Module& module) {
  if (checkpoint.perLayerQuantization) {
    const auto& plan = *checkpoint.perLayerQuantization;
    nd::nn::quantize(module, 64, 4, nd::QuantizationMode::affine,
                     [&](const std::string& path, const nd::nn::Module&) -> std::optional<nd::nn::LayerQuantization> {
                       if (!checkpoint.weights.contains(path + ".scales")) return std::nullopt;
                       const auto quantization = plan.quantization(path);
                       if (!quantization) return std::nullopt;
                       return nd::nn::LayerQuantization{quantization->groupSize(), quantization->bits(),
                                                        quantization->mode()};
                     });
  }
  module.update(nd::nn::ParameterTree::unflattened(checkpoint.weights), nd::nn::VerifyOptions::all());
}

}  // namespace zizezuderar
