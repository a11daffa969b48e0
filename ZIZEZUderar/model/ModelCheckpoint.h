// ModelCheckpoint: what model loading read from a model's safetensors files,
// before the weights are applied to the model.
#pragma once

#include <map>
#include <string>

#include "array/Array.h"

namespace zizezuderar {

struct ModelCheckpoint {
  std::map<std::string, nd::Array> weights;
  /// The files' string metadata.
  std::map<std::string, std::string> metadata;
  /// Per-weight string metadata, by weight key.
  std::map<std::string, std::map<std::string, std::string>> weightMetadata;
};

}  // namespace zizezuderar
