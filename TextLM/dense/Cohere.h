// The Cohere architecture ("cohere"): parallel blocks (one LayerNorm feeds
// attention and feed-forward, both added to the input), a final LayerNorm,
// the interleaved rotary embedding over the whole head (base 8000000 by
// default), and logits from the embedding table times `logit_scale`: the
// model never has an output projection of its own. Threading and caches as
// in DenseModel.h.
#pragma once

#include <cstdint>
#include <optional>

#include "TextLM/dense/DenseModel.h"
#include "ZIZEZUderar/config/LooseValues.h"
#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

namespace textlm::dense {

struct CohereConfiguration {
  std::int64_t hiddenSize = 0;
  std::int64_t hiddenLayers = 0;
  std::int64_t intermediateSize = 0;
  std::int64_t attentionHeads = 0;
  float layerNormEps = 0;
  std::int64_t vocabularySize = 0;
  std::int64_t kvHeads = 0;
  float ropeTheta = 8000000.0f;
  std::optional<zizezuderar::LooseDictionary> ropeScaling;
  float logitScale = 0;
  /// Not read from config.json: the rotation is always interleaved.
  bool ropeTraditional = true;

  static CohereConfiguration decode(const platform::json::Decoder& in);
  void encode(platform::json::Encoder& out) const;
  void checkBuildable() const;
};

class CohereModel : public DenseModel {
 public:
  explicit CohereModel(const CohereConfiguration& configuration);
  std::string typeName() const override { return "CohereModel"; }
  float logitScale() const noexcept { return configuration_.logitScale; }

 protected:
  nd::Array projectLogits(const nd::Array& hidden) const override;

 private:
  CohereConfiguration configuration_;
};

}  // namespace textlm::dense
