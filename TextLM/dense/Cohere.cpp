#include "TextLM/dense/Cohere.h"

#include "TextLM/dense/DenseConfiguration.h"
#include "TextLM/dense/PreNormDecoder.h"
#include "array/Ops.h"
#include "array/nn/RoPE.h"

namespace textlm::dense {

CohereConfiguration CohereConfiguration::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  CohereConfiguration c;
  c.hiddenSize = object.required<std::int64_t>("hidden_size");
  c.hiddenLayers = object.required<std::int64_t>("num_hidden_layers");
  c.intermediateSize = object.required<std::int64_t>("intermediate_size");
  c.attentionHeads = object.required<std::int64_t>("num_attention_heads");
  c.layerNormEps = object.required<float>("layer_norm_eps");
  c.vocabularySize = object.required<std::int64_t>("vocab_size");
  c.kvHeads = object.required<std::int64_t>("num_key_value_heads");
  c.ropeTheta = object.optional<float>("rope_theta").value_or(8000000.0f);
  c.ropeScaling = object.optional<zizezuderar::LooseDictionary>("rope_scaling");
  c.logitScale = object.required<float>("logit_scale");
  return c;
}

void CohereConfiguration::encode(platform::json::Encoder& out) const {
  out.object()
      .field("hidden_size", hiddenSize)
      .field("num_hidden_layers", hiddenLayers)
      .field("intermediate_size", intermediateSize)
      .field("num_attention_heads", attentionHeads)
      .field("num_key_value_heads", kvHeads)
      .field("rope_theta", ropeTheta)
      .field("vocab_size", vocabularySize)
      .field("layer_norm_eps", layerNormEps)
      .field("logit_scale", logitScale)
      .field("rope_traditional", ropeTraditional)
      .field("rope_scaling", ropeScaling);
}

void CohereConfiguration::checkBuildable() const {
  checkAttentionShape(hiddenSize, hiddenLayers, attentionHeads, kvHeads, std::nullopt, vocabularySize);
  requirePositive("intermediate_size", intermediateSize);
  requireEven("hidden_size", hiddenSize / attentionHeads);
  requirePositive("layer_norm_eps", layerNormEps);
}

namespace {

PreNormShape shapeOf(const CohereConfiguration& c) {
  const std::int64_t headDim = c.hiddenSize / c.attentionHeads;
  return {.vocabularySize = c.vocabularySize,
          .hiddenSize = c.hiddenSize,
          .layers = c.hiddenLayers,
          .heads = c.attentionHeads,
          .kvHeads = c.kvHeads,
          .headDim = headDim,
          .intermediateSize = c.intermediateSize,
          .normEps = c.layerNormEps,
          .rope = [&c, headDim](std::int64_t) -> std::optional<zizezuderar::RotaryLayer> {
            return zizezuderar::RotaryLayer(
                std::make_shared<nd::nn::RoPE>(static_cast<int>(headDim), c.ropeTraditional, c.ropeTheta, 1.0f));
          },
          .norm = [&c]() -> std::shared_ptr<nd::nn::Module> {
            return std::make_shared<nd::nn::LayerNorm>(static_cast<int>(c.hiddenSize), c.layerNormEps);
          },
          .parallelBlocks = true};
}

}  // namespace

CohereModel::CohereModel(const CohereConfiguration& configuration)
    : DenseModel(buildPreNormInner(shapeOf(configuration)), preNormModelSettings(shapeOf(configuration), true)),
      configuration_(configuration) {}

nd::Array CohereModel::projectLogits(const nd::Array& hidden) const {
  return DenseModel::projectLogits(hidden) * nd::Array(configuration_.logitScale);
}

}  // namespace textlm::dense
