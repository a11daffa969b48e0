#include "ZIZEZUderar/adapters/LoRAModel.h"

#include <algorithm>
#include <set>

#include "ZIZEZUderar/config/BaseConfiguration.h"
#include "ZIZEZUderar/config/JSON5.h"
#include "array/Random.h"
#include "array/nn/Linear.h"

namespace zizezuderar {

std::vector<std::string> LoRAModel::loraDefaultKeys() const {
  std::set<std::string> keys;
  for (const auto& block : loraLayers()) {
    for (const auto& [path, module] : block->namedModules()) {
      if (!path.empty() && std::dynamic_pointer_cast<nd::nn::Linear>(module)) keys.insert(path);
    }
  }
  return {keys.begin(), keys.end()};
}

LoRAModelMetadata LoRAModel::loraMetadata() const {
  std::vector<std::string> keys = loraDefaultKeys();
  std::sort(keys.begin(), keys.end());
  return {static_cast<std::int64_t>(loraLayers().size()), std::move(keys)};
}

std::optional<LoRAModelMetadata> loraMetadata(LanguageModelTypeRegistry& registry, std::string_view configurationData) {
  nd::random::RandomState state(0);
  nd::random::RandomState::Scope scope(state);
  const auto base = JSONDecoder::json5().decode<BaseConfiguration>(configurationData);
  const std::shared_ptr<LanguageModel> model = registry.createModel(configurationData, base.modelType());
  if (auto* adaptable = dynamic_cast<LoRAModel*>(model.get())) return adaptable->loraMetadata();
  return std::nullopt;
}

}  // namespace zizezuderar
