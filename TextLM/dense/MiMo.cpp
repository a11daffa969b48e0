#include "TextLM/dense/MiMo.h"

#include "TextLM/dense/DenseConfiguration.h"
#include "TextLM/dense/PreNormDecoder.h"
#include "ZIZEZUderar/rope/RoPEFactory.h"

namespace textlm::dense {

MiMoConfiguration MiMoConfiguration::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  MiMoConfiguration c;
  c.hiddenSize = object.required<std::int64_t>("hidden_size");
  c.hiddenLayers = object.required<std::int64_t>("num_hidden_layers");
  c.intermediateSize = object.required<std::int64_t>("intermediate_size");
  c.attentionHeads = object.required<std::int64_t>("num_attention_heads");
  c.rmsNormEps = object.required<float>("rms_norm_eps");
  c.vocabularySize = object.required<std::int64_t>("vocab_size");
  c.kvHeads = object.required<std::int64_t>("num_key_value_heads");
  c.maxPositionEmbeddings = object.optional<std::int64_t>("max_position_embeddings").value_or(32768);
  c.ropeTheta = object.optional<float>("rope_theta").value_or(10000.0f);
  c.ropeTraditional = object.optional<bool>("rope_traditional").value_or(false);
  c.ropeScaling = object.optional<zizezuderar::LooseDictionary>("rope_scaling");
  c.tieWordEmbeddings = object.optional<bool>("tie_word_embeddings").value_or(false);
  c.numNextnPredictLayers = object.optional<std::int64_t>("num_nextn_predict_layers").value_or(2);
  return c;
}

void MiMoConfiguration::encode(platform::json::Encoder& out) const {
  out.object()
      .field("hidden_size", hiddenSize)
      .field("num_hidden_layers", hiddenLayers)
      .field("intermediate_size", intermediateSize)
      .field("num_attention_heads", attentionHeads)
      .field("rms_norm_eps", rmsNormEps)
      .field("vocab_size", vocabularySize)
      .field("num_key_value_heads", kvHeads)
      .field("max_position_embeddings", maxPositionEmbeddings)
      .field("rope_theta", ropeTheta)
      .field("rope_traditional", ropeTraditional)
      .field("rope_scaling", ropeScaling)
      .field("tie_word_embeddings", tieWordEmbeddings)
      .field("num_nextn_predict_layers", numNextnPredictLayers);
}

void MiMoConfiguration::checkBuildable() const {
  checkAttentionShape(hiddenSize, hiddenLayers, attentionHeads, kvHeads, std::nullopt, vocabularySize);
  requirePositive("intermediate_size", intermediateSize);
  requireEven("hidden_size", hiddenSize / attentionHeads);
  requirePositive("rms_norm_eps", rmsNormEps);
}

namespace {

PreNormShape shapeOf(const MiMoConfiguration& c) {
  const std::int64_t headDim = c.hiddenSize / c.attentionHeads;
  return {.vocabularySize = c.vocabularySize,
          .hiddenSize = c.hiddenSize,
          .layers = c.hiddenLayers,
          .heads = c.attentionHeads,
          .kvHeads = c.kvHeads,
          .headDim = headDim,
          .intermediateSize = c.intermediateSize,
          .normEps = c.rmsNormEps,
          .projectionBias = true,
          .rope = [&c, headDim](std::int64_t) -> std::optional<zizezuderar::RotaryLayer> {
            return zizezuderar::initializeRope(static_cast<int>(headDim), c.ropeTheta, c.ropeTraditional,
                                               c.ropeScaling, std::nullopt);
          }};
}

}  // namespace

MiMoModel::MiMoModel(const MiMoConfiguration& configuration)
    : DenseModel(buildPreNormInner(shapeOf(configuration)),
                 preNormModelSettings(shapeOf(configuration), configuration.tieWordEmbeddings)),
      configuration_(configuration) {}

zizezuderar::WeightDictionary MiMoModel::sanitize(const zizezuderar::WeightDictionary& weights) {
  zizezuderar::WeightDictionary kept = DenseModel::sanitize(weights);
  std::erase_if(kept, [](const auto& entry) { return entry.first.starts_with("model.mtp_layers."); });
  return kept;
}

}  // namespace textlm::dense
