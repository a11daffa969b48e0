// Import of adapters stored in the PEFT layout: a folder with
// "adapter_config.json" (PEFTAdapterConfiguration) and
// "adapter_model.safetensors", turned into a LoRAContainer.
//
// Only plain LoRA is accepted: a "peft_type" other than LORA (any case) or
// "use_dora" true is ModelAdapterError unsupportedAdapterType, checked
// before the weights are read. Tensors "<path>.lora_A.weight" and
// "<path>.lora_B.weight" (a leading "base_model.model." removed) become
// "<path>.lora_a" / "<path>.lora_b" transposed; every other tensor is
// dropped. The adapter's keys are the module paths after "layers.<n>."
// (sorted, each once); its scale is lora_alpha / r. File, decoding and
// loading errors pass unchanged. No model is touched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ZIZEZUderar/adapters/LoRAContainer.h"
#include "platform/json/CodecFwd.h"

namespace zizezuderar {

struct PEFTAdapterConfiguration {
  std::string peftType = "LORA";
  std::int64_t r = 0;
  float loraAlpha = 0;
  float loraDropout = 0;
  std::vector<std::string> targetModules;
  bool useDora = false;

  static PEFTAdapterConfiguration decode(const platform::json::Decoder& in);
  void encode(platform::json::Encoder& out) const;
};

/// The container of a PEFT folder for the final `numLayers` layers.
LoRAContainer loraContainerFromPEFT(const std::filesystem::path& directory, std::int64_t numLayers);

/// The key of a module path inside its layer: what follows the first
/// "layers.<integer>" past the path's first component; nothing otherwise.
std::optional<std::string> stripLayerPrefix(const std::string& path);

}  // namespace zizezuderar
