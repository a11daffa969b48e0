#include "TextLM/dense/Helium.h"

#include <string>

#include "TextLM/dense/DenseConfiguration.h"
#include "TextLM/dense/PreNormDecoder.h"
#include "ZIZEZUderar/config/ModelFactoryError.h"
#include "ZIZEZUderar/rope/RoPEFactory.h"

namespace textlm::dense {

HeliumConfiguration HeliumConfiguration::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  HeliumConfiguration c;
  c.hiddenSize = object.required<std::int64_t>("hidden_size");
  c.hiddenLayers = object.required<std::int64_t>("num_hidden_layers");
  c.intermediateSize = object.required<std::int64_t>("intermediate_size");
  c.attentionHeads = object.required<std::int64_t>("num_attention_heads");
  c.headDimensions = object.optional<std::int64_t>("head_dim");
  c.rmsNormEps = object.required<float>("rms_norm_eps");
  c.vocabularySize = object.required<std::int64_t>("vocab_size");
  c.kvHeads = object.optional<std::int64_t>("num_key_value_heads").value_or(c.attentionHeads);
  c.maxPositionEmbeddings = object.optional<std::int64_t>("max_position_embeddings");
  c.ropeTheta = object.optional<float>("rope_theta").value_or(100000.0f);
  c.tieWordEmbeddings = object.optional<bool>("tie_word_embeddings").value_or(false);
  c.attentionBias = object.optional<bool>("attention_bias").value_or(false);
  c.mlpBias = object.optional<bool>("mlp_bias").value_or(false);
  return c;
}

void HeliumConfiguration::encode(platform::json::Encoder& out) const {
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
      .field("tie_word_embeddings", tieWordEmbeddings)
      .field("attention_bias", attentionBias)
      .field("mlp_bias", mlpBias);
}

void HeliumConfiguration::checkBuildable() const {
  checkAttentionShape(hiddenSize, hiddenLayers, attentionHeads, kvHeads, std::nullopt, vocabularySize);
  const std::int64_t headDim = hiddenSize / attentionHeads;
  if (headDimensions && *headDimensions != headDim) {
    throw zizezuderar::ModelFactoryError::invalidSetting(
        "head_dim", "must equal hidden_size / num_attention_heads (" + std::to_string(headDim) + ")",
        static_cast<double>(*headDimensions));
  }
  requirePositive("intermediate_size", intermediateSize);
  requireEven("hidden_size", headDim);
  requirePositive("rms_norm_eps", rmsNormEps);
}

namespace {

PreNormShape shapeOf(const HeliumConfiguration& c) {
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
          .mlpBias = c.mlpBias,
          .rope = [&c, headDim](std::int64_t) -> std::optional<zizezuderar::RotaryLayer> {
            return zizezuderar::initializeRope(static_cast<int>(headDim), c.ropeTheta, c.ropeTraditional,
                                               std::nullopt, c.maxPositionEmbeddings);
          }};
}

}  // namespace

HeliumModel::HeliumModel(const HeliumConfiguration& configuration)
    : DenseModel(buildPreNormInner(shapeOf(configuration)),
                 preNormModelSettings(shapeOf(configuration), configuration.tieWordEmbeddings)),
      configuration_(configuration) {}

}  // namespace textlm::dense
