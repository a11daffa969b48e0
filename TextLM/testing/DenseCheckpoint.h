// Tiny random checkpoints of the dense decoder architectures, for tests.
//
// writeDenseCheckpoint builds the architecture named by the configuration's
// "model_type" (through denseArchitectures()) with seeded random weights —
// norms and biases included, so that a misplaced one shows — and writes a
// model folder: "config.json" and "model.safetensors" holding every
// parameter under its checkpoint key plus any extra tensors given (such as
// precomputed rotary frequencies the model must drop). The same
// configuration and seed write the same tensors.
//
// loadDenseModel builds the model of a folder's config.json the same way
// and fills it through the loader (checkpoint clean-up, verified update).
//
// Not thread-safe with other code that draws from the same random scope;
// each call uses a generator state of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "ZIZEZUderar/model/LanguageModel.h"
#include "array/Array.h"

namespace textlm::testing {

/// Returns the tensors written, by key (extras included).
std::map<std::string, nd::Array> writeDenseCheckpoint(const std::filesystem::path& folder,
                                                      const nlohmann::json& configuration, std::uint64_t seed,
                                                      const std::map<std::string, nd::Array>& extraTensors = {});

std::shared_ptr<zizezuderar::LanguageModel> loadDenseModel(const std::filesystem::path& folder);

}  // namespace textlm::testing
