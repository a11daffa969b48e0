// Drives the reference packages (installed by scripts/install-deps.sh) from
// the differential tests, and finds the real tokenizer folders they ship. A
// missing installation is a test failure, never a skip.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace tokenizers::testing {

// The folder holding node_modules with the reference packages: the
// environment variable KYR_REFERENCE_NODE_DIR, else the build's setting.
std::filesystem::path referenceFolder();

// A real tokenizer folder shipped by a reference package ("qwen3", ...).
std::filesystem::path realTokenizerFolder(const std::string& family);

// Runs tests/reference/<script> on `request` and returns its JSON answer.
// Throws std::runtime_error with the reason when the reference is missing or
// the script fails.
nlohmann::json runReference(const std::string& script, const nlohmann::ordered_json& request);

std::string hex(std::string_view bytes);

}  // namespace tokenizers::testing
