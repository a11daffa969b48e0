// The Qwen3 decoder as a text-embedding model (checkpoints of type "qwen3"),
// in two forms:
//   Qwen3Model: causal attention; a text's embedding is the final state of
//     its last real token, L2-normalised (batches padded on the right).
//   Qwen3BidirectionalModel (`use_bidirectional_attention`): every token sees
//     every real token of its text; a projection head of `num_labels`
//     outputs follows, and the embedding is the masked mean of the projected
//     states, L2-normalised.
// Both have per-head query and key norms and rotary positions.
//
// Thread-safety and lifetime as EmbeddingModel.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "array/nn/Linear.h"
#include "embedding_models/DecoderConfiguration.h"
#include "embedding_models/EmbeddingModel.h"
#include "embedding_models/StringOrNumber.h"
#include "platform/json/Codec.h"

namespace embedding_models {

struct Qwen3Configuration : DecoderSizes {
  int headDim = 0;
  std::optional<std::map<std::string, StringOrNumber>> ropeScaling;
  bool tieWordEmbeddings = false;
  int maxPositionEmbeddings = 32768;
  bool useBidirectionalAttention = false;
  /// `num_labels`, else the size of `id2label` when that key is present.
  std::optional<int> numLabels;

  void encode(platform::json::Encoder& out) const;
  static Qwen3Configuration decode(const platform::json::Decoder& in);
};

namespace qwen3 {
class Qwen3ModelInner;
}

class Qwen3Model : public EmbeddingModel {
 public:
  /// Throws ConfigurationError for sizes that cannot be built or a linear
  /// RoPE scaling without a numeric factor.
  explicit Qwen3Model(const Qwen3Configuration& configuration);
  std::string typeName() const override { return "Qwen3Model"; }

  /// Position and token-type ids are not consulted; the attention mask is
  /// required (std::invalid_argument without one).
  EmbeddingModelOutput operator()(const nd::Array& inputs, const std::optional<nd::Array>& positionIds,
                                  const std::optional<nd::Array>& tokenTypeIds,
                                  const std::optional<nd::Array>& attentionMask) override;
  /// Drops rotary buffers and the language-model head; puts "model." before
  /// names that lack it.
  WeightMap sanitize(WeightMap weights) const override;

  int vocabularySize() const noexcept { return configuration_.vocabularySize; }
  const std::vector<int>& kvHeads() const noexcept { return kvHeads_; }
  const Qwen3Configuration& configuration() const noexcept { return configuration_; }

 private:
  Qwen3Configuration configuration_;
  std::vector<int> kvHeads_;
  nd::nn::ModuleSlot<qwen3::Qwen3ModelInner> model;
};

class Qwen3BidirectionalModel : public EmbeddingModel {
 public:
  /// `labels` outputs of the projection head. Throws as Qwen3Model.
  Qwen3BidirectionalModel(const Qwen3Configuration& configuration, int labels);
  std::string typeName() const override { return "Qwen3BidirectionalModel"; }

  /// Without a mask every position counts as real.
  EmbeddingModelOutput operator()(const nd::Array& inputs, const std::optional<nd::Array>& positionIds,
                                  const std::optional<nd::Array>& tokenTypeIds,
                                  const std::optional<nd::Array>& attentionMask) override;
  /// As Qwen3Model, keeping "linear." names too; float16 tensors become
  /// bfloat16.
  WeightMap sanitize(WeightMap weights) const override;

  int vocabularySize() const noexcept { return configuration_.vocabularySize; }
  const Qwen3Configuration& configuration() const noexcept { return configuration_; }

 private:
  Qwen3Configuration configuration_;
  nd::nn::ModuleSlot<qwen3::Qwen3ModelInner> model;
  nd::nn::ModuleSlot<nd::nn::Linear> linear;
};

}  // namespace embedding_models
