// The dense architectures as tests exercise them: per architecture a tiny
// configuration (hidden width 32–96, 1–4 blocks, grouped key-value heads,
// a vocabulary of 32, the letter tokenizer's) and the checkpoint keys its model must hold, with
// tensors a checkpoint may carry that the model drops. Every Linear input
// width is a multiple of 32, so the models quantise with groups of 32.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace textlm::testing {

struct DenseArchitectureFixture {
  std::string name;
  nlohmann::json configuration;
  /// Every parameter key outside the blocks.
  std::vector<std::string> modelKeys;
  /// Every parameter key of block i, with "{i}" for the index.
  std::vector<std::string> blockKeys;
  /// Tensors a checkpoint may carry that the model drops before loading.
  std::vector<std::string> droppedKeys;
};

/// One fixture per architecture shape (some architectures have several).
std::vector<DenseArchitectureFixture> denseArchitectureFixtures();

/// The block count, under whichever key the architecture reads it.
std::int64_t layerCount(const nlohmann::json& configuration);

void PrintTo(const DenseArchitectureFixture& fixture, std::ostream* out);

}  // namespace textlm::testing
