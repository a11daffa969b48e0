#include "TextLM/dense/Ernie45.h"

#include "TextLM/dense/DenseConfiguration.h"
#include "TextLM/dense/PreNormDecoder.h"
#include "ZIZEZUderar/rope/RoPEFactory.h"

namespace textlm::dense {

Ernie45Configuration Ernie45Configuration::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  Ernie45Configuration c;
  c.hiddenSize = object.required<std::int64_t>("hidden_size");
  c.intermediateSize = object.required<std::int64_t>("intermediate_size");
  c.maxPositionEmbeddings = object.required<std::int64_t>("max_position_embeddings");
  c.numAttentionHeads = object.required<std::int64_t>("num_attention_heads");
  c.numKeyValueHeads = object.required<std::int64_t>("num_key_value_heads");
  c.headDim = object.required<std::int64_t>("head_dim");
  c.numHiddenLayers = object.required<std::int64_t>("num_hidden_layers");
  c.rmsNormEps = object.required<float>("rms_norm_eps");
  c.vocabularySize = object.required<std::int64_t>("vocab_size");
  c.ropeTheta = object.required<float>("rope_theta");
  c.useBias = object.required<bool>("use_bias");
  c.tieWordEmbeddings = object.required<bool>("tie_word_embeddings");
  return c;
}

void Ernie45Configuration::encode(platform::json::Encoder& out) const {
  out.object()
      .field("hidden_size", hiddenSize)
      .field("intermediate_size", intermediateSize)
      .field("max_position_embeddings", maxPositionEmbeddings)
      .field("num_attention_heads", numAttentionHeads)
      .field("num_key_value_heads", numKeyValueHeads)
      .field("head_dim", headDim)
      .field("num_hidden_layers", numHiddenLayers)
      .field("rms_norm_eps", rmsNormEps)
      .field("vocab_size", vocabularySize)
      .field("rope_theta", ropeTheta)
      .field("use_bias", useBias)
      .field("tie_word_embeddings", tieWordEmbeddings);
}

void Ernie45Configuration::checkBuildable() const {
  checkAttentionShape(hiddenSize, numHiddenLayers, numAttentionHeads, numKeyValueHeads, headDim, vocabularySize);
  requirePositive("intermediate_size", intermediateSize);
  requireEven(headDim ? "head_dim" : "hidden_size", headDimension(hiddenSize, numAttentionHeads, headDim));
  requirePositive("rms_norm_eps", rmsNormEps);
}

namespace {

PreNormShape shapeOf(const Ernie45Configuration& c) {
  const std::int64_t headDim = headDimension(c.hiddenSize, c.numAttentionHeads, c.headDim);
  return {.vocabularySize = c.vocabularySize,
          .hiddenSize = c.hiddenSize,
          .layers = c.numHiddenLayers,
          .heads = c.numAttentionHeads,
          .kvHeads = c.numKeyValueHeads,
          .headDim = headDim,
          .intermediateSize = c.intermediateSize,
          .normEps = c.rmsNormEps,
          .projectionBias = c.useBias,
          .outputBias = c.useBias,
          .mlpBias = c.useBias,
          .rope = [&c, headDim](std::int64_t) -> std::optional<zizezuderar::RotaryLayer> {
            return zizezuderar::initializeRope(static_cast<int>(headDim), c.ropeTheta, true, std::nullopt,
                                               c.maxPositionEmbeddings);
          }};
}

}  // namespace

Ernie45Model::Ernie45Model(const Ernie45Configuration& configuration)
    : DenseModel(buildPreNormInner(shapeOf(configuration)),
                 preNormModelSettings(shapeOf(configuration), configuration.tieWordEmbeddings)),
      configuration_(configuration) {}

}  // namespace textlm::dense
