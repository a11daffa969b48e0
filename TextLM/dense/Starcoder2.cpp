#include "TextLM/dense/Starcoder2.h"

#include "TextLM/dense/DenseConfiguration.h"
#include "TextLM/dense/PreNormDecoder.h"
#include "array/nn/RoPE.h"

namespace textlm::dense {

Starcoder2Configuration Starcoder2Configuration::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  Starcoder2Configuration c;
  c.hiddenSize = object.required<std::int64_t>("hidden_size");
  c.hiddenLayers = object.required<std::int64_t>("num_hidden_layers");
  c.intermediateSize = object.required<std::int64_t>("intermediate_size");
  c.attentionHeads = object.required<std::int64_t>("num_attention_heads");
  c.kvHeads = object.required<std::int64_t>("num_key_value_heads");
  c.maxPositionEmbeddings = object.optional<std::int64_t>("max_position_embeddings").value_or(16384);
  c.normEpsilon = object.optional<float>("norm_epsilon").value_or(1e-5f);
  c.normType = object.optional<std::string>("norm_type").value_or("layer_norm");
  c.vocabularySize = object.optional<std::int64_t>("vocab_size").value_or(49152);
  c.ropeTheta = object.optional<float>("rope_theta").value_or(100000.0f);
  c.tieWordEmbeddings = object.optional<bool>("tie_word_embeddings").value_or(true);
  return c;
}

void Starcoder2Configuration::encode(platform::json::Encoder& out) const {
  out.object()
      .field("hidden_size", hiddenSize)
      .field("num_hidden_layers", hiddenLayers)
      .field("intermediate_size", intermediateSize)
      .field("num_attention_heads", attentionHeads)
      .field("num_key_value_heads", kvHeads)
      .field("max_position_embeddings", maxPositionEmbeddings)
      .field("norm_epsilon", normEpsilon)
      .field("norm_type", normType)
      .field("vocab_size", vocabularySize)
      .field("rope_theta", ropeTheta)
      .field("tie_word_embeddings", tieWordEmbeddings);
}

void Starcoder2Configuration::checkBuildable() const {
  checkAttentionShape(hiddenSize, hiddenLayers, attentionHeads, kvHeads, std::nullopt, vocabularySize);
  requirePositive("intermediate_size", intermediateSize);
  requireEven("hidden_size", hiddenSize / attentionHeads);
  requirePositive("norm_epsilon", normEpsilon);
}

namespace {

PreNormShape shapeOf(const Starcoder2Configuration& c) {
  const std::int64_t headDim = c.hiddenSize / c.attentionHeads;
  return {.vocabularySize = c.vocabularySize,
          .hiddenSize = c.hiddenSize,
          .layers = c.hiddenLayers,
          .heads = c.attentionHeads,
          .kvHeads = c.kvHeads,
          .headDim = headDim,
          .intermediateSize = c.intermediateSize,
          .normEps = c.normEpsilon,
          .projectionBias = true,
          .outputBias = true,
          .rope = [&c, headDim](std::int64_t) -> std::optional<zizezuderar::RotaryLayer> {
            return zizezuderar::RotaryLayer(
                std::make_shared<nd::nn::RoPE>(static_cast<int>(headDim), false, c.ropeTheta, 1.0f));
          },
          .norm = [&c]() -> std::shared_ptr<nd::nn::Module> {
            return std::make_shared<nd::nn::LayerNorm>(static_cast<int>(c.hiddenSize), c.normEpsilon);
          },
          .feedForward = [&c](std::int64_t) -> std::shared_ptr<FeedForwardLayer> {
            return std::make_shared<PlainMLP>(PlainMLPSettings{.hiddenSize = c.hiddenSize,
                                                               .intermediateSize = c.intermediateSize,
                                                               .activation = Activation::gelu,
                                                               .inKey = "c_fc",
                                                               .outKey = "c_proj"});
          }};
}

}  // namespace

Starcoder2Model::Starcoder2Model(const Starcoder2Configuration& configuration)
    : DenseModel(buildPreNormInner(shapeOf(configuration)),
                 preNormModelSettings(shapeOf(configuration), configuration.tieWordEmbeddings)),
      configuration_(configuration) {}

}  // namespace textlm::dense
