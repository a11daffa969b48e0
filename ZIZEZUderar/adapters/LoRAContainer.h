// The system's own adapter format and the adapter it describes.
//
// LoRAConfiguration ("adapter_config.json"): how many final layers carry
// adapters ("num_layers"), LoRA or DoRA ("fine_tune_type": "lora" or
// "dora", exactly), and "lora_parameters": "rank", "scale", optional
// "dropout" (0 when absent; must lie in [0, 1)) and optional "keys" (paths
// inside a layer; absent means the model's default keys). Decoding failures
// are platform::json::DecodeError; a negative layer count or rank is refused
// as corrupted data.
//
// LoRAContainer: a configuration with its adapter weights (nested by module
// path down to "lora_a", "lora_b" and, for DoRA, "m"), evaluated when the
// container is made and never changed. `from(model, configuration)` puts
// fresh adapter layers into a model for fine-tuning (the model is frozen
// first, so only the adapters train); `from(directory)` reads an adapter
// folder ("adapter_config.json" and "adapters.safetensors"). As a
// ModelAdapter it installs its layers and weights into a model (replacing
// adapters already at those paths), fuses them into the base weights, or
// puts the base layers back.
//
// Every operation computes all its replacements before changing the model,
// so a failure (ModelAdapterError incompatibleModelType for a model without
// adapter layers, unsupportedLayer for a targeted linear layer that cannot
// carry an adapter) leaves the model unchanged; modules that are not linear
// layers are skipped. Replacing modules drops the model's compiled traces.
// A weight path the model lacks fails the load with nd::nn::UpdateError,
// after the fresh adapter layers were put in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ZIZEZUderar/adapters/ModelAdapter.h"
#include "array/nn/ParameterTree.h"
#include "platform/json/CodecFwd.h"

namespace zizezuderar {

struct LoRAConfiguration {
  enum class FineTuneType { lora, dora };

  struct LoRAParameters {
    std::int64_t rank = 0;
    float scale = 0;
    float dropout = 0;
    std::optional<std::vector<std::string>> keys;

    static LoRAParameters decode(const platform::json::Decoder& in);
    void encode(platform::json::Encoder& out) const;
    bool operator==(const LoRAParameters&) const = default;
  };

  std::int64_t numLayers = 0;
  FineTuneType fineTuneType = FineTuneType::lora;
  LoRAParameters loraParameters;

  static LoRAConfiguration decode(const platform::json::Decoder& in);
  void encode(platform::json::Encoder& out) const;
  bool operator==(const LoRAConfiguration&) const = default;
};

class LoRAContainer final : public ModelAdapter {
 public:
  LoRAContainer(LoRAConfiguration configuration, nd::nn::ParameterTree parameters);

  static LoRAContainer from(LanguageModel& model, const LoRAConfiguration& configuration);
  static LoRAContainer from(const std::filesystem::path& directory);

  const LoRAConfiguration& configuration() const noexcept { return configuration_; }
  const nd::nn::ParameterTree& parameters() const noexcept { return parameters_; }

  void load(LanguageModel& model) const override;
  void fuse(LanguageModel& model) const override;
  void unload(LanguageModel& model) const noexcept override;

 private:
  LoRAConfiguration configuration_;
  nd::nn::ParameterTree parameters_;
};

}  // namespace zizezuderar
