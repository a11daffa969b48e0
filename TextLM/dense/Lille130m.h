// The Lille-130m architecture ("lille-130m"): short configuration keys
// (`n_embd`, `n_head`, `n_kv_heads`, `n_layer`), every one required; the
// inner model is `transformer` with `tok_embeddings`; attention
// (`attention`: fused `qkv_proj`, `out_proj`) and feed-forward
// (`feed_forward`, width about 8/3 of the model's, a multiple of 256) each
// normalise their own input with an RMSNorm `norm`; traditional rotary
// embedding; the output head is always the embedding table. Threading and
// caches as in DenseModel.h.
#pragma once

#include <cstdint>
#include <string>

#include "TextLM/dense/DenseModel.h"
#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

namespace textlm::dense {

struct Lille130mConfiguration {
  std::string modelType;
  std::int64_t blockSize = 0;
  float layerNormEps = 0;
  std::int64_t hiddenSize = 0;
  std::int64_t attentionHeads = 0;
  std::int64_t kvHeads = 0;
  std::int64_t hiddenLayers = 0;
  float ropeTheta = 0;
  std::int64_t vocabularySize = 0;
  /// Not read from config.json: the head is always the embedding table.
  bool tieWordEmbeddings = true;

  static Lille130mConfiguration decode(const platform::json::Decoder& in);
  void encode(platform::json::Encoder& out) const;
  void checkBuildable() const;
  /// 256 × round(⌊8 × n_embd / 3⌋ / 256), at least 1.
  std::int64_t feedForwardWidth() const;
};

class Lille130mModel : public DenseModel {
 public:
  explicit Lille130mModel(const Lille130mConfiguration& configuration);
  std::string typeName() const override { return "Lille130mModel"; }

  /// Drops every tensor whose name contains "rotary_emb", and every
  /// "lm_head" tensor.
  zizezuderar::WeightDictionary sanitize(const zizezuderar::WeightDictionary& weights) override;
  using DenseModel::sanitize;

 private:
  Lille130mConfiguration configuration_;
};

}  // namespace textlm::dense
