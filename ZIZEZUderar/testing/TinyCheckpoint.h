// A tiny model and the checkpoint folders model-loading tests read.
//
// TinyModel: token embeddings (`embed_tokens`), residual linear layers
// (`layers.<i>`) and an output head without bias (`lm_head`); greedy
// decoding through `forward`. Built from a seed, so two models built alike
// hold the same weights.
//
// writeTinyCheckpoint writes what a model folder holds: "config.json" (with
// the quantisation plan when there is one), the weights as one
// "model.safetensors" or as numbered shards with
// "model.safetensors.index.json", and returns the tensors written. With a
// plan, every layer the plan gives settings for is stored quantised (packed
// weight, ".scales", ".biases"), the others in full precision.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ZIZEZUderar/config/BaseConfiguration.h"
#include "ZIZEZUderar/model/LanguageModel.h"
#include "array/nn/Embedding.h"
#include "array/nn/Linear.h"

namespace zizezuderar::testing {

class TinyModel : public BaseLanguageModel {
 public:
  static constexpr int kVocabulary = 32;
  static constexpr int kWidth = 64;

  explicit TinyModel(int layerCount = 2, std::uint64_t seed = 7);
  std::string typeName() const override { return "TinyModel"; }

  /// Logits [positions, vocabulary] for a row of token ids.
  nd::Array forward(const std::vector<std::int64_t>& tokens) const;
  /// Greedy continuation of the prompt, `count` tokens.
  std::vector<std::int64_t> generate(std::vector<std::int64_t> prompt, int count) const;

  nd::nn::ModuleSlot<nd::nn::Embedding> embedTokens;
  nd::nn::ModuleListSlot<nd::nn::Linear> layers;
  nd::nn::ModuleSlot<nd::nn::Linear> lmHead;
};

struct TinyCheckpointLayout {
  int layerCount = 2;
  std::uint64_t seed = 7;
  /// 1 writes "model.safetensors"; more write shards with an index.
  int shardCount = 1;
  std::optional<BaseConfiguration::PerLayerQuantization> quantization = std::nullopt;
};

std::map<std::string, nd::Array> writeTinyCheckpoint(const std::filesystem::path& directory,
                                                     const TinyCheckpointLayout& layout = {});

}  // namespace zizezuderar::testing
