#include "TextLM/dense/MiniCPM.h"

#include <cmath>

#include "TextLM/dense/DenseConfiguration.h"
#include "TextLM/dense/PreNormDecoder.h"
#include "ZIZEZUderar/rope/RoPEFactory.h"
#include "array/Ops.h"

namespace textlm::dense {

MiniCPMConfiguration MiniCPMConfiguration::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  MiniCPMConfiguration c;
  c.modelType = object.optional<std::string>("model_type").value_or("minicpm");
  c.hiddenSize = object.required<std::int64_t>("hidden_size");
  c.hiddenLayers = object.required<std::int64_t>("num_hidden_layers");
  c.intermediateSize = object.required<std::int64_t>("intermediate_size");
  c.attentionHeads = object.required<std::int64_t>("num_attention_heads");
  c.rmsNormEps = object.required<float>("rms_norm_eps");
  c.vocabularySize = object.required<std::int64_t>("vocab_size");
  c.kvHeads = object.optional<std::int64_t>("num_key_value_heads").value_or(c.attentionHeads);
  c.ropeTheta = object.optional<float>("rope_theta").value_or(10000.0f);
  c.ropeScaling = object.optional<zizezuderar::LooseDictionary>("rope_scaling");
  c.maxPositionEmbeddings = object.required<std::int64_t>("max_position_embeddings");
  c.dimModelBase = object.optional<std::int64_t>("dim_model_base").value_or(c.hiddenSize);
  c.scaleDepth = object.optional<float>("scale_depth").value_or(1.0f);
  c.scaleEmb = object.optional<float>("scale_emb").value_or(1.0f);
  c.tieWordEmbeddings = object.optional<bool>("tie_word_embeddings").value_or(false);
  return c;
}

void MiniCPMConfiguration::encode(platform::json::Encoder& out) const {
  out.object()
      .field("model_type", modelType)
      .field("hidden_size", hiddenSize)
      .field("num_hidden_layers", hiddenLayers)
      .field("intermediate_size", intermediateSize)
      .field("num_attention_heads", attentionHeads)
      .field("rms_norm_eps", rmsNormEps)
      .field("vocab_size", vocabularySize)
      .field("num_key_value_heads", kvHeads)
      .field("rope_theta", ropeTheta)
      .field("rope_scaling", ropeScaling)
      .field("max_position_embeddings", maxPositionEmbeddings)
      .field("dim_model_base", dimModelBase)
      .field("scale_depth", scaleDepth)
      .field("scale_emb", scaleEmb)
      .field("tie_word_embeddings", tieWordEmbeddings);
}

void MiniCPMConfiguration::checkBuildable() const {
  checkAttentionShape(hiddenSize, hiddenLayers, attentionHeads, kvHeads, std::nullopt, vocabularySize);
  requirePositive("intermediate_size", intermediateSize);
  requireEven("hidden_size", hiddenSize / attentionHeads);
  requirePositive("rms_norm_eps", rmsNormEps);
  requirePositive("dim_model_base", dimModelBase);
}

namespace {

PreNormShape shapeOf(const MiniCPMConfiguration& c) {
  const std::int64_t headDim = c.hiddenSize / c.attentionHeads;
  return {.vocabularySize = c.vocabularySize,
          .hiddenSize = c.hiddenSize,
          .layers = c.hiddenLayers,
          .heads = c.attentionHeads,
          .kvHeads = c.kvHeads,
          .headDim = headDim,
          .intermediateSize = c.intermediateSize,
          .normEps = c.rmsNormEps,
          .rope = [&c, headDim](std::int64_t) -> std::optional<zizezuderar::RotaryLayer> {
            return zizezuderar::initializeRope(static_cast<int>(headDim), c.ropeTheta, false, c.ropeScaling,
                                               c.maxPositionEmbeddings);
          },
          .residualScale = c.scaleDepth / std::sqrt(static_cast<float>(c.hiddenLayers)),
          .embeddingScale = c.scaleEmb == 1.0f ? std::nullopt : std::optional<float>(c.scaleEmb)};
}

}  // namespace

MiniCPMModel::MiniCPMModel(const MiniCPMConfiguration& configuration)
    : DenseModel(buildPreNormInner(shapeOf(configuration)),
                 preNormModelSettings(shapeOf(configuration), configuration.tieWordEmbeddings)),
      configuration_(configuration) {}

nd::Array MiniCPMModel::projectLogits(const nd::Array& hidden) const {
  const float quotient = static_cast<float>(configuration_.hiddenSize) / static_cast<float>(configuration_.dimModelBase);
  return DenseModel::projectLogits(quotient == 0.0f ? hidden : hidden / nd::Array(quotient));
}

}  // namespace textlm::dense
