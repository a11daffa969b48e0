// ModelCheckpoint: what model loading read from a model's safetensors files,
// before the weights are applied to the model.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "ZIZEZUderar/config/BaseConfiguration.h"
#include "array/Array.h"

namespace zizezuderar {

struct ModelCheckpoint {
  std::map<std::string, nd::Array> weights;
  /// How the checkpoint's modules are quantised, from the configuration.
  std::optional<BaseConfiguration::PerLayerQuantization> perLayerQuantization;
  /// The files' string metadata.
  std::map<std::string, std::string> metadata;
  /// Per-weight string metadata, by weight key.
  std::map<std::string, std::map<std::string, std::string>> weightMetadata;
};

}  // namespace zizezuderar
