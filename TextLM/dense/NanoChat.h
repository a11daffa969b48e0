// The nanochat architecture ("nanochat"): no learned norms at all — one
// weightless RMS normalisation of the embeddings, of each sub-layer's
// input, of every head's queries and keys (after the rotation) and of the
// last block's output; a rotary embedding that turns every pair the
// opposite way (negative frequency periods); a squared-ReLU feed-forward;
// short checkpoint names (transformer.wte, h, attn.c_q/c_k/c_v/c_proj,
// mlp.c_fc/c_proj); an own `lm_head` whose logits are soft-capped with
// tanh at `logits_softcap`. Threading and caches as in DenseModel.h.
#pragma once

#include <cstdint>
#include <string>

#include "TextLM/dense/DenseModel.h"
#include "array/nn/RoPE.h"
#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

namespace textlm::dense {

struct NanoChatConfiguration {
  std::string modelType = "nanochat";
  std::int64_t hiddenSize = 0;
  std::int64_t hiddenLayers = 0;
  std::int64_t attentionHeads = 0;
  std::int64_t kvHeads = 0;
  std::int64_t vocabularySize = 0;
  std::int64_t maxPositionEmbeddings = 0;
  std::int64_t intermediateSize = 0;
  float ropeTheta = 10000.0f;
  float rmsNormEps = 1e-5f;
  float logitsSoftcap = 15.0f;

  static NanoChatConfiguration decode(const platform::json::Decoder& in);
  void encode(platform::json::Encoder& out) const;
  void checkBuildable() const;
};

/// Rotary embedding over `dimensions` channels (halves paired) with the
/// frequency periods −base^(2i/d): each pair turns by the negated standard
/// angle. Its frequency table is not a parameter.
class NanoChatRoPE : public nd::nn::Module, public nd::nn::OffsetLayer, public nd::nn::ArrayOffsetLayer {
 public:
  NanoChatRoPE(int dimensions, float base);
  std::string typeName() const override { return "NanoChatRoPE"; }
  nd::Array operator()(const nd::Array& x, std::int64_t offset) const override;
  nd::Array operator()(const nd::Array& x, const nd::Array& offsets) const override;
  const nd::Array& freqs() const noexcept { return freqs_; }

 private:
  int dimensions_;
  nd::Array freqs_;
};

class NanoChatModel : public DenseModel {
 public:
  explicit NanoChatModel(const NanoChatConfiguration& configuration);
  std::string typeName() const override { return "NanoChatModel"; }
  const std::string& modelType() const noexcept { return configuration_.modelType; }

 protected:
  nd::Array projectLogits(const nd::Array& hidden) const override;

 private:
  NanoChatConfiguration configuration_;
};

}  // namespace textlm::dense
