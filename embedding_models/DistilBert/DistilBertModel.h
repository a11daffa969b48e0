// The DistilBERT encoder as a text-embedding model (checkpoints of type
// "distilbert"): word and position embeddings, post-norm blocks with their
// own attention output projection and a two-layer feed-forward block, and the
// masked mean of the last states, L2-normalised, as the text embedding. No
// token types and no pooler.
//
// Thread-safety and lifetime as EmbeddingModel.
#pragma once

#include <string>

#include "embedding_models/EmbeddingModel.h"
#include "platform/json/Codec.h"

namespace embedding_models {

struct DistilBertConfiguration {
  float layer_norm_eps = 1e-12f;
  int max_trained_positions = 2048;
  int vocab_size = 30528;
  int max_position_embeddings = 0;
  std::string model_type;
  int hidden_size = 768;          // JSON "dim"
  int num_hidden_layers = 12;     // JSON "n_layers"
  int num_attention_heads = 12;   // JSON "n_heads"
  int intermediate_size = 3072;   // JSON "hidden_dim"

  static DistilBertConfiguration decode(const platform::json::Decoder& in);
};

class EncoderEmbedding;

namespace distilbert {
class BertEncoder;
}  // namespace distilbert

class DistilBertModel : public EmbeddingModel {
 public:
  /// Throws ConfigurationError for sizes that cannot be built.
  explicit DistilBertModel(const DistilBertConfiguration& configuration);
  std::string typeName() const override { return "DistilBertModel"; }

  /// Position and token-type ids are not consulted.
  EmbeddingModelOutput operator()(const nd::Array& inputs, const std::optional<nd::Array>& positionIds,
                                  const std::optional<nd::Array>& tokenTypeIds,
                                  const std::optional<nd::Array>& attentionMask) override;
  /// Drops the position-id buffer and the masked-language-model head and
  /// removes every "distilbert." from the other names.
  WeightMap sanitize(WeightMap weights) const override;

  const DistilBertConfiguration& configuration() const noexcept { return configuration_; }

 private:
  DistilBertConfiguration configuration_;
  nd::nn::ModuleSlot<EncoderEmbedding> embedding;
  nd::nn::ModuleSlot<distilbert::BertEncoder> transformer;
};

}  // namespace embedding_models
