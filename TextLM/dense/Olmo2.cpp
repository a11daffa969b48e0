#include "TextLM/dense/Olmo2.h"

#include "ZIZEZUderar/rope/RoPEFactory.h"

namespace textlm::dense {

Olmo2Configuration Olmo2Configuration::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  Olmo2Configuration c;
  c.hiddenSize = object.required<std::int64_t>("hidden_size");
  c.hiddenLayers = object.required<std::int64_t>("num_hidden_layers");
  c.intermediateSize = object.required<std::int64_t>("intermediate_size");
  c.attentionHeads = object.required<std::int64_t>("num_attention_heads");
  c.headDimensions = object.optional<std::int64_t>("head_dim");
  c.rmsNormEps = object.required<float>("rms_norm_eps");
  c.vocabularySize = object.required<std::int64_t>("vocab_size");
  c.kvHeads = object.optional<std::int64_t>("num_key_value_heads").value_or(c.attentionHeads);
  c.maxPositionEmbeddings = object.optional<std::int64_t>("max_position_embeddings");
  c.ropeTheta = object.optional<float>("rope_theta").value_or(10000.0f);
  c.ropeTraditional = object.optional<bool>("rope_traditional").value_or(false);
  c.ropeScaling = object.optional<zizezuderar::LooseDictionary>("rope_scaling");
  c.tieWordEmbeddings = object.optional<bool>("tie_word_embeddings").value_or(true);
  c.attentionBias = object.optional<bool>("attention_bias").value_or(false);
  c.mlpBias = object.optional<bool>("mlp_bias").value_or(false);
  return c;
}

void Olmo2Configuration::encode(platform::json::Encoder& out) const {
  out.object()
      .field("hidden_size", hiddenSize)
      .field("num_hidden_layers", hiddenLayers)
      .field("intermediate_size", intermediateSize)
      .field("num_attention_heads", attentionHeads)
      .field("head_dim", headDimensions)
      .field("rms_norm_eps", rmsNormEps)
      .field("vocab_size", vocabularySize)
      .field("num_key_value_heads", kvHeads)
      .field("max_position_embeddings", maxPositionEmbeddings)
      .field("rope_theta", ropeTheta)
      .field("rope_traditional", ropeTraditional)
      .field("rope_scaling", ropeScaling)
      .field("tie_word_embeddings", tieWordEmbeddings)
      .field("attention_bias", attentionBias)
      .field("mlp_bias", mlpBias);
}

void Olmo2Configuration::checkBuildable() const {
  checkAttentionShape(hiddenSize, hiddenLayers, attentionHeads, kvHeads, headDimensions, vocabularySize);
  requirePositive("intermediate_size", intermediateSize);
  requireEven(headDimensions ? "head_dim" : "hidden_size", headDim());
  requirePositive("rms_norm_eps", rmsNormEps);
}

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

PreNormShape shapeOf(const Olmo2Configuration& c) {
  return olmoShape({.vocabularySize = c.vocabularySize,
                    .hiddenSize = c.hiddenSize,
                    .layers = c.hiddenLayers,
                    .heads = c.attentionHeads,
                    .kvHeads = c.kvHeads,
                    .headDim = c.headDim(),
                    .intermediateSize = c.intermediateSize,
                    .normEps = c.rmsNormEps,
                    .projectionBias = c.attentionBias,
                    .outputBias = c.attentionBias,
                    .mlpBias = c.mlpBias,
                    .rope = [&c](std::int64_t) -> std::optional<zizezuderar::RotaryLayer> {
                      return zizezuderar::initializeRope(static_cast<int>(c.headDim()), c.ropeTheta, c.ropeTraditional,
                                                         c.ropeScaling, c.maxPositionEmbeddings);
                    }},
                   c.rmsNormEps);
}

}  // namespace

Olmo2Model::Olmo2Model(const Olmo2Configuration& configuration)
    : DenseModel(buildPreNormInner(shapeOf(configuration)),
                 preNormModelSettings(shapeOf(configuration), configuration.tieWordEmbeddings)),
      configuration_(configuration) {}

}  // namespace textlm::dense
