// LoRAModel: what a model offers to low-rank adapters — its repeated blocks
// that may carry adapters (`loraLayers`, first block to last) and the paths,
// relative to one block, of the sub-modules adapted when an adapter names no
// keys (`loraDefaultKeys`; by default every linear layer found in the
// blocks). LoRAModelMetadata is the count of blocks with those keys sorted,
// known from a model's configuration file alone (`loraMetadata` over a
// language-model type registry), before any weights are fetched.
//
// Models are driven by one task at a time; nothing here locks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZIZEZUderar/loading/ModelRegistries.h"
#include "ZIZEZUderar/model/LanguageModel.h"
#include "array/nn/Module.h"

namespace zizezuderar {

struct LoRAModelMetadata {
  std::int64_t layerCount = 0;
  /// Sorted ascending.
  std::vector<std::string> defaultKeys;
  bool operator==(const LoRAModelMetadata&) const = default;
};

class LoRAModel {
 public:
  virtual ~LoRAModel() = default;

  /// The blocks that may carry adapters, first to last.
  virtual std::vector<std::shared_ptr<nd::nn::Module>> loraLayers() const = 0;
  /// The distinct paths (relative to a block) of every linear layer of the
  /// blocks, any subclass counting; the order is not defined.
  virtual std::vector<std::string> loraDefaultKeys() const;
  LoRAModelMetadata loraMetadata() const;
};

using LanguageModelTypeRegistry = ModelTypeRegistry<std::shared_ptr<LanguageModel>>;

/// Builds the model of the configuration's "model_type" (JSON5 accepted)
/// with random weights drawn from a fresh state seeded with 0, so the
/// process's random state is untouched, and answers its metadata, or
/// nothing when the model offers no adapter layers. Decoding errors, the
/// registry's unsupported type and construction errors pass unchanged.
std::optional<LoRAModelMetadata> loraMetadata(LanguageModelTypeRegistry& registry, std::string_view configurationData);

}  // namespace zizezuderar
