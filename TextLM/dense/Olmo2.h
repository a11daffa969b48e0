// The OLMo 2 architecture ("olmo2"): post-norm blocks (each sub-layer's
// output is normalised before it joins the residual; nothing normalises
// their inputs) and RMSNorms over the whole query and key projections,
// all heads together, before the split into heads. Threading and caches as
// in DenseModel.h.
#pragma once

#include <cstdint>
#include <optional>

#include "TextLM/dense/DenseModel.h"
#include "TextLM/dense/PreNormDecoder.h"
#include "TextLM/dense/DenseConfiguration.h"
#include "ZIZEZUderar/config/LooseValues.h"
#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

namespace textlm::dense {

struct Olmo2Configuration {
  std::int64_t hiddenSize = 0;
  std::int64_t hiddenLayers = 0;
  std::int64_t intermediateSize = 0;
  std::int64_t attentionHeads = 0;
  std::optional<std::int64_t> headDimensions;
  float rmsNormEps = 0;
  std::int64_t vocabularySize = 0;
  std::int64_t kvHeads = 0;
  std::optional<std::int64_t> maxPositionEmbeddings;
  float ropeTheta = 10000.0f;
  bool ropeTraditional = false;
  std::optional<zizezuderar::LooseDictionary> ropeScaling;
  bool tieWordEmbeddings = true;
  bool attentionBias = false;
  bool mlpBias = false;

  static Olmo2Configuration decode(const platform::json::Decoder& in);
  void encode(platform::json::Encoder& out) const;
  void checkBuildable() const;
  std::int64_t headDim() const { return headDimension(hiddenSize, attentionHeads, headDimensions); }
};

/// The OLMo block and attention shape shared by OLMo 2 and OLMo 3: post
/// norms and whole-projection query/key norms over a plain decoder.
PreNormShape olmoShape(PreNormShape shape, float rmsNormEps);

class Olmo2Model : public DenseModel {
 public:
  explicit Olmo2Model(const Olmo2Configuration& configuration);
  std::string typeName() const override { return "Olmo2Model"; }

 private:
  Olmo2Configuration configuration_;
};

}  // namespace textlm::dense
