// The pieces the BERT-family embedding encoders share: the embedding layer
// (word and position tables, an optional token-type table, then a layer
// norm, under the checkpoint names "word_embeddings", "position_embeddings",
// "token_type_embeddings" and "LayerNorm"), multi-head attention over
// already projected queries, keys and values under an additive mask, and the
// list of encoder blocks under the name "layer". Each model keeps its own
// projections and block layout.
//
// Modules are built once and then only read: calls are safe from any thread.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "array/Array.h"
#include "array/nn/Embedding.h"
#include "array/nn/Normalization.h"

namespace embedding_models {

class EncoderEmbedding : public nd::nn::Module {
 public:
  /// No token-type table when `typeVocabularySize` is 0.
  EncoderEmbedding(int vocabularySize, int hiddenSize, int positionTableSize, int typeVocabularySize,
                   float layerNormEps);

  /// Positions are always 0 … L − 1; token types count only when given and
  /// the model has their table.
  nd::Array operator()(const nd::Array& ids, const std::optional<nd::Array>& tokenTypeIds = std::nullopt) const;

  nd::nn::ModuleSlot<nd::nn::Embedding> wordEmbeddings;
  nd::nn::ModuleSlot<nd::nn::LayerNorm> norm;
  nd::nn::ModuleSlot<nd::nn::Embedding> tokenTypeEmbeddings;
  nd::nn::ModuleSlot<nd::nn::Embedding> positionEmbeddings;
};

/// softmax(q·kᵀ / √headSize + mask) · v over `heads` heads of `headSize`, for
/// B × L × (heads · headSize) projections; the heads come back joined in the
/// same B × L × (heads · headSize) layout.
nd::Array multiHeadAttention(const nd::Array& queries, const nd::Array& keys, const nd::Array& values,
                             const std::optional<nd::Array>& mask, int heads, int headSize);

/// `num_hidden_layers` blocks built from the configuration, applied in order.
template <class Configuration, class Block>
class EncoderStack : public nd::nn::Module {
 public:
  explicit EncoderStack(const Configuration& c) : layer(this, "layer", makeLayers(c)) {}

  nd::Array operator()(nd::Array h, const std::optional<nd::Array>& mask) const {
    for (std::size_t i = 0; i < layer.size(); ++i) h = layer[i](h, mask);
    return h;
  }

  nd::nn::ModuleListSlot<Block> layer;

 private:
  static std::vector<std::shared_ptr<Block>> makeLayers(const Configuration& c) {
    std::vector<std::shared_ptr<Block>> layers;
    for (int i = 0; i < c.num_hidden_layers; ++i) layers.push_back(std::make_shared<Block>(c));
    return layers;
  }
};

/// The padding mask a caller gave, or all ones (B × L, float32) without one.
nd::Array maskOrAllReal(const nd::Array& inputs, const std::optional<nd::Array>& attentionMask);

}  // namespace embedding_models
