// The Granite architecture ("granite"): the plain dense decoder with four
// multipliers from the configuration — embeddings times
// `embedding_multiplier`, attention scaled by `attention_multiplier`, each
// block's branch outputs times `residual_multiplier`, logits divided by
// `logits_scaling` (which must not be 0). Threading and caches as in
// DenseModel.h.
#pragma once

#include <cstdint>
#include <optional>

#include "TextLM/dense/DenseModel.h"
#include "ZIZEZUderar/config/LooseValues.h"
#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

namespace textlm::dense {

struct GraniteConfiguration {
  std::int64_t hiddenSize = 0;
  std::int64_t hiddenLayers = 0;
  std::int64_t intermediateSize = 0;
  std::int64_t attentionHeads = 0;
  float rmsNormEps = 0;
  std::int64_t vocabularySize = 0;
  float logitsScaling = 0;
  float attentionMultiplier = 0;
  float embeddingMultiplier = 0;
  float residualMultiplier = 0;
  std::int64_t maxPositionEmbeddings = 0;
  std::int64_t kvHeads = 0;
  bool attentionBias = false;
  bool mlpBias = false;
  float ropeTheta = 10000000.0f;
  std::optional<zizezuderar::LooseDictionary> ropeScaling;
  bool tieWordEmbeddings = false;

  static GraniteConfiguration decode(const platform::json::Decoder& in);
  void encode(platform::json::Encoder& out) const;
  void checkBuildable() const;
};

class GraniteModel : public DenseModel {
 public:
  explicit GraniteModel(const GraniteConfiguration& configuration);
  std::string typeName() const override { return "GraniteModel"; }
  const GraniteConfiguration& configuration() const noexcept { return configuration_; }

 protected:
  nd::Array projectLogits(const nd::Array& hidden) const override;

 private:
  GraniteConfiguration configuration_;
};

}  // namespace textlm::dense
