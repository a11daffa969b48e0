// The model-type registry of the text-model factory: from the
// "model_type" of a checkpoint's config.json to the architecture built
// from the same bytes.
//
// Every text-model type the stack recognises (`modelTypes()`, 71 strings,
// matched exactly: no case folding, trimming or alias other than the
// table's own) holds one entry that accepts every configuration. A type
// whose architecture this build offers decodes its configuration (JSON5
// accepted, unknown keys ignored), runs the configuration's own checks and
// builds the model; the others fail as the registry fails for an unknown
// type, ModelFactoryError::unsupportedModelType naming the type. A
// creator's failure passes unchanged.
//
// `shared()` is created once, on first use, safely under concurrent first
// use; the registry serialises model construction (ModelTypeRegistry).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ZIZEZUderar/adapters/LoRAModel.h"

namespace textlm {

struct LLMTypeRegistry {
  using Creator = zizezuderar::LanguageModelTypeRegistry::Creator;

  static zizezuderar::LanguageModelTypeRegistry& shared();
  /// The recognised model types, in declaration order.
  static const std::vector<std::string>& modelTypes();
  /// One creator per recognised type: the architecture's where this build
  /// has it, else one that refuses the type as unsupported.
  static std::map<std::string, Creator> creators();
};

}  // namespace textlm
