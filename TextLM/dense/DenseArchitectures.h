// The dense decoder architectures this build has, by config.json
// `model_type`, each with how to build its model from the bytes of a
// config.json: decode the architecture's configuration record (JSON5
// accepted), refuse values no model can be built from, build the model with
// fresh parameters for the loader to replace.
//
// A creator throws the decoder's platform::json::DecodeError for a missing
// or mistyped key, and zizezuderar::ModelFactoryError (invalidConfiguration)
// for a value that cannot build a model; no model is built then. Creators
// hold no state and may run on any thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "ZIZEZUderar/model/LanguageModel.h"

namespace textlm::dense {

using DenseModelCreator = std::function<std::shared_ptr<zizezuderar::LanguageModel>(std::string_view configuration)>;

/// One entry per `model_type` key ("llama", "mistral", …).
std::map<std::string, DenseModelCreator> denseArchitectures();

}  // namespace textlm::dense
