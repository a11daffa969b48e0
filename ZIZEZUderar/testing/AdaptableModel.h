// AdaptableModel: a small language model that offers adapter layers, for
// adapter tests. Its blocks ("layers.<i>") hold two linear layers under
// "self_attn" (q_proj, v_proj), two under "mlp" (up_proj, down_proj) and a
// norm that is not linear; tokens are embedded, run through the blocks
// with residual sums and projected by "lm_head" (outside the blocks). No
// cache. Built from a seed; counts how often its inference state was
// prepared.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ZIZEZUderar/adapters/LoRAModel.h"
#include "ZIZEZUderar/model/LanguageModel.h"
#include "array/nn/Embedding.h"
#include "array/nn/Linear.h"
#include "array/nn/Normalization.h"

namespace zizezuderar::testing {

class AdaptableBlock : public nd::nn::Module {
 public:
  explicit AdaptableBlock(int width);
  nd::Array operator()(const nd::Array& x) const;
};

class AdaptableModel : public LanguageModel, public LoRAModel {
 public:
  static constexpr int kVocabulary = 16;
  static constexpr int kWidth = 32;

  explicit AdaptableModel(int blockCount = 3, std::uint64_t seed = 5);
  std::string typeName() const override { return "AdaptableModel"; }

  using LanguageModel::operator();
  using LanguageModel::prepare;
  void prepare() override { ++preparations; }
  PrepareResult prepare(const LMInput& input, KVCacheArray& cache, const std::optional<LMOutput::State>& state,
                        const PrefillParameters& prefill) override;
  /// Logits [..., positions, vocabulary].
  nd::Array operator()(const nd::Array& tokens, KVCacheArray* cache) override;
  KVCacheArray newCache(const GenerateParameters* parameters) override;
  std::vector<std::shared_ptr<nd::nn::Module>> loraLayers() const override;

  /// Logits of one row of ids, without gradient bookkeeping.
  nd::Array logits(const std::vector<std::int64_t>& tokens);

  int preparations = 0;
};

}  // namespace zizezuderar::testing
