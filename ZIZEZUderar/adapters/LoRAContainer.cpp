#include "ZIZEZUderar/adapters/LoRAContainer.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>

#include "ZIZEZUderar/adapters/LoRALayers.h"
#include "ZIZEZUderar/adapters/LoRAModel.h"
#include "ZIZEZUderar/adapters/AdapterFiles.h"
#include "ZIZEZUderar/config/JSON5.h"
#include "ZIZEZUderar/generate/CompiledDecodeSegment.h"
#include "array/Safetensors.h"
#include "platform/json/Codec.h"
#include "platform/json/Errors.h"

namespace zizezuderar {

namespace fs = std::filesystem;
using nd::nn::Module;
using nd::nn::ParameterTree;

namespace {

// --- decoding -------------------------------------------------------------------

std::int64_t nonNegative(const platform::json::KeyedDecoder& object, std::string_view key, const char* what) {
  const auto value = object.required<std::int64_t>(key);
  if (value < 0) {
    throw platform::json::DecodeError::dataCorrupted(object.member(key).codingPath(),
                                                     std::string(what) + " must not be negative");
  }
  return value;
}

// --- targeting ------------------------------------------------------------------

using Replacement = std::pair<std::string, std::shared_ptr<Module>>;
using LayerReplacements = std::pair<std::shared_ptr<Module>, std::vector<Replacement>>;
using Transformation = std::function<std::shared_ptr<Module>(const std::string& path, const std::shared_ptr<Module>&)>;

// The replacements of the targeted modules of the last `numLayers` layers,
// computed before anything changes. Nothing for a model without adapter
// layers unless `required`, which throws incompatibleModelType.
std::vector<LayerReplacements> replacements(LanguageModel& model, const LoRAConfiguration& configuration,
                                            bool required, const Transformation& transform) {
  const auto* adaptable = dynamic_cast<const LoRAModel*>(&model);
  if (!adaptable) {
    if (required) throw ModelAdapterError::incompatibleModelType();
    return {};
  }
  const std::vector<std::shared_ptr<Module>> layers = adaptable->loraLayers();
  const std::vector<std::string> keys =
      configuration.loraParameters.keys ? *configuration.loraParameters.keys : adaptable->loraDefaultKeys();
  const auto count = std::min<std::size_t>(layers.size(), static_cast<std::size_t>(configuration.numLayers));
  std::vector<LayerReplacements> result;
  for (std::size_t i = layers.size() - count; i < layers.size(); ++i) {
    std::vector<Replacement> children;
    for (const auto& [path, module] : layers[i]->namedModules()) {
      if (path.empty() || std::find(keys.begin(), keys.end(), path) == keys.end()) continue;
      if (auto replacement = transform(path, module)) children.emplace_back(path, std::move(replacement));
    }
    if (!children.empty()) result.emplace_back(layers[i], std::move(children));
  }
  return result;
}

void applyReplacements(const std::vector<LayerReplacements>& list, LanguageModel& model) {
  for (const auto& [layer, children] : list) {
    for (const auto& [path, module] : children) layer->replaceModule(path, module);
  }
  if (!list.empty()) invalidateCompiledTraces(model);
}

std::vector<LayerReplacements> adapterReplacements(LanguageModel& model, const LoRAConfiguration& configuration) {
  const LoRAConfiguration::LoRAParameters& parameters = configuration.loraParameters;
  return replacements(model, configuration, true,
                      [&](const std::string& path, const std::shared_ptr<Module>& module) -> std::shared_ptr<Module> {
                        const auto linear = std::dynamic_pointer_cast<nd::nn::Linear>(module);
                        if (!linear) return nullptr;
                        const int rank = static_cast<int>(parameters.rank);
                        std::shared_ptr<Module> adapter =
                            configuration.fineTuneType == LoRAConfiguration::FineTuneType::lora
                                ? LoRALinear::adapter(*linear, rank, parameters.scale, parameters.dropout)
                                : DoRALinear::from(*linear, rank, parameters.scale, parameters.dropout);
                        if (!adapter) throw ModelAdapterError::unsupportedLayer(path, module->typeName());
                        return adapter;
                      });
}

void evaluate(const ParameterTree& tree) {
  std::vector<nd::Array> arrays;
  for (auto& [key, array] : tree.flattened()) arrays.push_back(array);
  nd::eval(arrays);
}

}  // namespace

// --- configuration --------------------------------------------------------------

LoRAConfiguration::LoRAParameters LoRAConfiguration::LoRAParameters::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  LoRAParameters parameters;
  parameters.rank = nonNegative(object, "rank", "LoRA rank");
  parameters.scale = object.required<float>("scale");
  parameters.dropout = object.optional<float>("dropout").value_or(0.0f);
  if (!(parameters.dropout >= 0.0f && parameters.dropout < 1.0f)) {
    throw platform::json::DecodeError::dataCorrupted(object.member("dropout").codingPath(),
                                                     "LoRA dropout must be in the range [0, 1)");
  }
  parameters.keys = object.optional<std::vector<std::string>>("keys");
  return parameters;
}

void LoRAConfiguration::LoRAParameters::encode(platform::json::Encoder& out) const {
  auto object = out.object();
  object.field("rank", rank);
  object.field("scale", scale);
  object.field("dropout", dropout);
  object.field("keys", keys);
}

LoRAConfiguration LoRAConfiguration::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  LoRAConfiguration configuration;
  configuration.numLayers = nonNegative(object, "num_layers", "The number of adapted layers");
  const std::string type = object.required<std::string>("fine_tune_type");
  if (type == "lora") {
    configuration.fineTuneType = FineTuneType::lora;
  } else if (type == "dora") {
    configuration.fineTuneType = FineTuneType::dora;
  } else {
    throw platform::json::DecodeError::dataCorrupted(object.member("fine_tune_type").codingPath(),
                                                     "Cannot initialize FineTuneType from invalid String value " +
                                                         type);
  }
  configuration.loraParameters = object.required<LoRAParameters>("lora_parameters");
  return configuration;
}

void LoRAConfiguration::encode(platform::json::Encoder& out) const {
  auto object = out.object();
  object.field("num_layers", numLayers);
  object.field("fine_tune_type", std::string(fineTuneType == FineTuneType::lora ? "lora" : "dora"));
  object.field("lora_parameters", loraParameters);
}

// --- container ------------------------------------------------------------------

LoRAContainer::LoRAContainer(LoRAConfiguration configuration, ParameterTree parameters)
    : configuration_(std::move(configuration)), parameters_(std::move(parameters)) {
  evaluate(parameters_);
}

LoRAContainer LoRAContainer::from(LanguageModel& model, const LoRAConfiguration& configuration) {
  const auto list = adapterReplacements(model, configuration);
  model.freeze();
  applyReplacements(list, model);
  return LoRAContainer(configuration, model.trainableParameters());
}

LoRAContainer LoRAContainer::from(const fs::path& directory) {
  const std::string bytes = readAdapterFile(directory / "adapter_config.json");
  const auto configuration = JSONDecoder().decode<LoRAConfiguration>(bytes);
  const auto arrays = nd::loadArrays(directory / "adapters.safetensors");
  return LoRAContainer(configuration, ParameterTree::unflattened(arrays));
}

void LoRAContainer::load(LanguageModel& model) const {
  applyReplacements(adapterReplacements(model, configuration_), model);
  model.update(parameters_, nd::nn::VerifyOptions{.noUnusedKeys = true});
}

void LoRAContainer::fuse(LanguageModel& model) const {
  load(model);
  applyReplacements(replacements(model, configuration_, true,
                     [](const std::string&, const std::shared_ptr<Module>& module) -> std::shared_ptr<Module> {
                       const auto* adapter = dynamic_cast<const LoRALayer*>(module.get());
                       return adapter ? adapter->fused() : nullptr;
                     }),
        model);
}

void LoRAContainer::unload(LanguageModel& model) const noexcept {
  applyReplacements(replacements(model, configuration_, false,
                     [](const std::string&, const std::shared_ptr<Module>& module) -> std::shared_ptr<Module> {
                       const auto* adapter = dynamic_cast<const LoRALayer*>(module.get());
                       return adapter ? adapter->reverted() : nullptr;
                     }),
        model);
}

}  // namespace zizezuderar
