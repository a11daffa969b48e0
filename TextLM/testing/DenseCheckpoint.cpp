#include "TextLM/testing/DenseCheckpoint.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "TextLM/dense/DenseArchitectures.h"
#include "ZIZEZUderar/loading/LoadWeights.h"
#include "array/Ops.h"
#include "array/Random.h"
#include "array/Safetensors.h"

namespace textlm::testing {

namespace fs = std::filesystem;

namespace {

std::shared_ptr<zizezuderar::LanguageModel> build(const std::string& configuration) {
  const std::string type = nlohmann::json::parse(configuration).at("model_type").get<std::string>();
  const auto architectures = dense::denseArchitectures();
  const auto found = architectures.find(type);
  if (found == architectures.end()) throw std::invalid_argument("no dense architecture " + type);
  return found->second(configuration);
}

}  // namespace

std::map<std::string, nd::Array> writeDenseCheckpoint(const fs::path& folder, const nlohmann::json& configuration,
                                                      std::uint64_t seed,
                                                      const std::map<std::string, nd::Array>& extraTensors) {
  nd::random::RandomState state(seed);
  nd::random::RandomState::Scope scope(state);
  const std::string text = configuration.dump(2);
  const auto model = build(text);
  std::map<std::string, nd::Array> tensors;
  for (const auto& [key, value] : model->parameters().flattened()) {
    // Norm weights and biases start as constants; shake them so that a
    // misplaced one changes the result.
    tensors.emplace(key, value.ndim() == 1 ? value + nd::random::uniform(value.shape(), -0.2, 0.2) : value);
  }
  for (const auto& [key, value] : extraTensors) tensors.insert_or_assign(key, value);
  fs::create_directories(folder);
  nd::saveArrays(tensors, {{"format", "pt"}}, folder / "model.safetensors");
  std::ofstream(folder / "config.json") << text;
  return tensors;
}

std::shared_ptr<zizezuderar::LanguageModel> loadDenseModel(const fs::path& folder) {
  std::ifstream file(folder / "config.json");
  std::stringstream text;
  text << file.rdbuf();
  auto model = build(text.str());
  zizezuderar::loadWeights(*model, {.modelDirectory = folder});
  return model;
}

}  // namespace textlm::testing
