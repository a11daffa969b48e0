// A tiny model and the checkpoint folders model-loading tests read.
//
// TinyModel: token embeddings (`embed_tokens`), residual linear layers
// (`layers.<i>`) and an output head without bias (`lm_head`). Each
// position's logits depend on its own token only, so the model needs no
// cache and runs the same through the generation engine (feeding new tokens
// only) as through `generate`. Built from a seed, so
// two models built alike hold the same weights.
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

class TinyModel : public LanguageModel {
 public:
  static constexpr int kVocabulary = 32;
  static constexpr int kWidth = 64;

  explicit TinyModel(int layerCount = 2, std::uint64_t seed = 7);
  std::string typeName() const override { return "TinyModel"; }

  using LanguageModel::operator();
  using LanguageModel::prepare;
  /// Runs the whole prompt at once.
  PrepareResult prepare(const LMInput& input, KVCacheArray& cache, const std::optional<LMOutput::State>& state,
                        const PrefillParameters& prefill) override;
  /// Logits [..., positions, vocabulary] for token ids [..., positions].
  nd::Array operator()(const nd::Array& tokens, KVCacheArray* cache) override;
  /// No caches: the model keeps no state between calls.
  KVCacheArray newCache(const GenerateParameters* parameters) override;

  /// Logits [positions, vocabulary] for a row of token ids.
  nd::Array forward(const std::vector<std::int64_t>& tokens) const;
  /// Greedy continuation of the prompt, `count` tokens, one model call on
  /// the last token per step.
  std::vector<std::int64_t> generate(std::vector<std::int64_t> prompt, int count) const;

  nd::nn::ModuleSlot<nd::nn::Embedding> embedTokens;
  nd::nn::ModuleListSlot<nd::nn::Linear> layers;
  nd::nn::ModuleSlot<nd::nn::Linear> lmHead;

 private:
  nd::Array logits(const nd::Array& tokens) const;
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
