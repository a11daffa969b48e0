// The Qwen2 decoder as a text-embedding model (checkpoints of type "qwen2"):
// causal pre-norm blocks with rotary positions and grouped key/value heads,
// and the final state of each text's last real token, L2-normalised, as its
// embedding. Batches must be padded on the right.
//
// Thread-safety and lifetime as EmbeddingModel.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "embedding_models/DecoderConfiguration.h"
#include "embedding_models/EmbeddingModel.h"
#include "embedding_models/StringOrNumber.h"
#include "platform/json/Codec.h"

namespace embedding_models {

struct Qwen2Configuration : DecoderSizes {
  bool ropeTraditional = false;
  std::optional<std::map<std::string, StringOrNumber>> ropeScaling;
  bool tieWordEmbeddings = false;

  void encode(platform::json::Encoder& out) const;
  static Qwen2Configuration decode(const platform::json::Decoder& in);
};

namespace qwen2 {
class Qwen2ModelInner;
}

class Qwen2Model : public EmbeddingModel {
 public:
  /// Throws ConfigurationError for sizes that cannot be built or a linear
  /// RoPE scaling without a numeric factor.
  explicit Qwen2Model(const Qwen2Configuration& configuration);
  std::string typeName() const override { return "Qwen2Model"; }

  /// Position and token-type ids are not consulted; the attention mask is
  /// required (std::invalid_argument without one).
  EmbeddingModelOutput operator()(const nd::Array& inputs, const std::optional<nd::Array>& positionIds,
                                  const std::optional<nd::Array>& tokenTypeIds,
                                  const std::optional<nd::Array>& attentionMask) override;
  /// Drops rotary frequency buffers and the language-model head.
  WeightMap sanitize(WeightMap weights) const override;

  int vocabularySize() const noexcept { return configuration_.vocabularySize; }
  const std::vector<int>& kvHeads() const noexcept { return kvHeads_; }
  const Qwen2Configuration& configuration() const noexcept { return configuration_; }

 private:
  Qwen2Configuration configuration_;
  std::vector<int> kvHeads_;
  nd::nn::ModuleSlot<qwen2::Qwen2ModelInner> model;
};

}  // namespace embedding_models
