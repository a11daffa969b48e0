// The BERT-family encoder as a text-embedding model (checkpoints of type
// "bert", "roberta" and "xlm-roberta"): token, position and token-type
// embeddings, post-norm encoder layers with bidirectional attention under a
// padding mask, a pooler over the first token, and the masked mean of the
// last states, L2-normalised, as the text embedding.
//
// Thread-safety and lifetime as EmbeddingModel.
#pragma once

#include <memory>
#include <string>

#include "embedding_models/EmbeddingModel.h"
#include "platform/json/Codec.h"

namespace embedding_models {

struct BertConfiguration {
  float layer_norm_eps = 1e-12f;
  int max_trained_positions = 2048;
  int vocab_size = 30528;
  int max_position_embeddings = 0;
  std::string model_type;
  int hidden_size = 768;
  int num_attention_heads = 12;
  int intermediate_size = 3072;
  int num_hidden_layers = 12;
  int type_vocab_size = 2;

  /// `model_type` is required; absent or null keys take their defaults.
  static BertConfiguration decode(const platform::json::Decoder& in);
};

class EncoderEmbedding;

namespace bert {
class BertEncoder;
class BertPooler;
}  // namespace bert

class BertModel : public EmbeddingModel {
 public:
  /// Throws ConfigurationError for sizes that cannot be built.
  explicit BertModel(const BertConfiguration& configuration);
  std::string typeName() const override { return "BertModel"; }

  /// Position ids are not consulted: positions are always 0 … L − 1.
  EmbeddingModelOutput operator()(const nd::Array& inputs, const std::optional<nd::Array>& positionIds,
                                  const std::optional<nd::Array>& tokenTypeIds,
                                  const std::optional<nd::Array>& attentionMask) override;
  /// Drops names holding "position_ids" and removes every "bert." from the
  /// others.
  WeightMap sanitize(WeightMap weights) const override;

  const BertConfiguration& configuration() const noexcept { return configuration_; }

 private:
  BertConfiguration configuration_;
  nd::nn::ModuleSlot<EncoderEmbedding> embedding;
  nd::nn::ModuleSlot<bert::BertPooler> pooler;
  nd::nn::ModuleSlot<bert::BertEncoder> encoder;
};

/// The additive attention mask of the encoders: a B × L mask widened to
/// B × 1 × 1 × L, a B × L × L mask to B × 1 × L × L, then (1 − m) × −10000.
/// Other ranks are refused with "Wrong shape for attention_mask (shape
/// [...])" (std::invalid_argument).
nd::Array extendedAttentionMask(const nd::Array& mask);

}  // namespace embedding_models
