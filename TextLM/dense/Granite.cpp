#include "TextLM/dense/Granite.h"

#include <cmath>

#include "TextLM/dense/DenseConfiguration.h"
#include "TextLM/dense/PreNormDecoder.h"
#include "ZIZEZUderar/config/ModelFactoryError.h"
#include "ZIZEZUderar/rope/RoPEFactory.h"
#include "array/Ops.h"

namespace textlm::dense {

GraniteConfiguration GraniteConfiguration::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  GraniteConfiguration c;
  c.hiddenSize = object.required<std::int64_t>("hidden_size");
  c.hiddenLayers = object.required<std::int64_t>("num_hidden_layers");
  c.intermediateSize = object.required<std::int64_t>("intermediate_size");
  c.attentionHeads = object.required<std::int64_t>("num_attention_heads");
  c.rmsNormEps = object.required<float>("rms_norm_eps");
  c.vocabularySize = object.required<std::int64_t>("vocab_size");
  c.logitsScaling = object.required<float>("logits_scaling");
  c.attentionMultiplier = object.required<float>("attention_multiplier");
  c.embeddingMultiplier = object.required<float>("embedding_multiplier");
  c.residualMultiplier = object.required<float>("residual_multiplier");
  c.maxPositionEmbeddings = object.required<std::int64_t>("max_position_embeddings");
  c.kvHeads = object.required<std::int64_t>("num_key_value_heads");
  c.attentionBias = object.required<bool>("attention_bias");
  c.mlpBias = object.required<bool>("mlp_bias");
  c.ropeTheta = object.optional<float>("rope_theta").value_or(10000000.0f);
  c.ropeScaling = object.optional<zizezuderar::LooseDictionary>("rope_scaling");
  c.tieWordEmbeddings = object.required<bool>("tie_word_embeddings");
  return c;
}

void GraniteConfiguration::encode(platform::json::Encoder& out) const {
  out.object()
      .field("hidden_size", hiddenSize)
      .field("num_hidden_layers", hiddenLayers)
      .field("intermediate_size", intermediateSize)
      .field("num_attention_heads", attentionHeads)
      .field("rms_norm_eps", rmsNormEps)
      .field("vocab_size", vocabularySize)
      .field("logits_scaling", logitsScaling)
      .field("attention_multiplier", attentionMultiplier)
      .field("embedding_multiplier", embeddingMultiplier)
      .field("residual_multiplier", residualMultiplier)
      .field("max_position_embeddings", maxPositionEmbeddings)
      .field("num_key_value_heads", kvHeads)
      .field("attention_bias", attentionBias)
      .field("mlp_bias", mlpBias)
      .field("rope_theta", ropeTheta)
      .field("rope_scaling", ropeScaling)
      .field("tie_word_embeddings", tieWordEmbeddings);
}

void GraniteConfiguration::checkBuildable() const {
  checkAttentionShape(hiddenSize, hiddenLayers, attentionHeads, kvHeads, std::nullopt, vocabularySize);
  requirePositive("intermediate_size", intermediateSize);
  requireEven("hidden_size", hiddenSize / attentionHeads);
  requirePositive("rms_norm_eps", rmsNormEps);
  if (logitsScaling == 0 || !std::isfinite(logitsScaling)) {
    throw zizezuderar::ModelFactoryError::invalidSetting("logits_scaling", "must be a finite number other than 0",
                                                         logitsScaling);
  }
}

namespace {

PreNormShape shapeOf(const GraniteConfiguration& c) {
  const std::int64_t headDim = c.hiddenSize / c.attentionHeads;
  return {.vocabularySize = c.vocabularySize,
          .hiddenSize = c.hiddenSize,
          .layers = c.hiddenLayers,
          .heads = c.attentionHeads,
          .kvHeads = c.kvHeads,
          .headDim = headDim,
          .intermediateSize = c.intermediateSize,
          .normEps = c.rmsNormEps,
          .projectionBias = c.attentionBias,
          .outputBias = c.attentionBias,
          .mlpBias = c.mlpBias,
          .rope = [&c, headDim](std::int64_t) -> std::optional<zizezuderar::RotaryLayer> {
            return zizezuderar::initializeRope(static_cast<int>(headDim), c.ropeTheta, false, c.ropeScaling,
                                               c.maxPositionEmbeddings);
          },
          .attentionScale = c.attentionMultiplier,
          .residualScale = c.residualMultiplier,
          .embeddingScale = c.embeddingMultiplier};
}

}  // namespace

GraniteModel::GraniteModel(const GraniteConfiguration& configuration)
    : DenseModel(buildPreNormInner(shapeOf(configuration)),
                 preNormModelSettings(shapeOf(configuration), configuration.tieWordEmbeddings)),
      configuration_(configuration) {}

nd::Array GraniteModel::projectLogits(const nd::Array& hidden) const {
  return DenseModel::projectLogits(hidden) / nd::Array(configuration_.logitsScaling);
}

}  // namespace textlm::dense
