#include "TextLM/dense/Olmo2.h"

#include "TextLM/dense/LlamaRecord.h"

namespace textlm::dense {

Olmo2Configuration Olmo2Configuration::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  Olmo2Configuration c;
  decodeLlamaFields(object, c);
  return c;
}

void Olmo2Configuration::encode(platform::json::Encoder& out) const {
  auto object = out.object();
  encodeLlamaFields(object, *this);
}

void Olmo2Configuration::checkBuildable() const { checkLlamaBuildable(*this); }

PreNormShape olmoShape(PreNormShape shape, float rmsNormEps) {
  shape.attention = [rmsNormEps](AttentionSettings& settings, std::int64_t) {
    settings.queryKeyNorm = QueryKeyNorm::wholeProjection;
    settings.queryKeyNormEps = rmsNormEps;
  };
  shape.blockNorms = NormKeys{.afterAttention = "post_attention_layernorm",
                              .afterFeedForward = "post_feedforward_layernorm"};
  return shape;
}

namespace {

PreNormShape shapeOf(const Olmo2Configuration& c) { return olmoShape(llamaShape(c), c.rmsNormEps); }

}  // namespace

Olmo2Model::Olmo2Model(const Olmo2Configuration& configuration)
    : DenseModel(buildPreNormInner(shapeOf(configuration)),
                 preNormModelSettings(shapeOf(configuration), configuration.tieWordEmbeddings)),
      configuration_(configuration) {}

}  // namespace textlm::dense
