#include "TextLM/dense/SmolLM3.h"

#include "TextLM/dense/DenseConfiguration.h"
#include "TextLM/dense/PreNormDecoder.h"
#include "array/nn/RoPE.h"

namespace textlm::dense {

SmolLM3Configuration SmolLM3Configuration::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  SmolLM3Configuration c;
  c.modelType = object.optional<std::string>("model_type").value_or("smollm3");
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
  c.noRopeLayerInterval = object.optional<std::int64_t>("no_rope_layer_interval").value_or(4);
  if (auto layers = object.optional<std::vector<std::int64_t>>("no_rope_layers")) {
    c.noRopeLayers = std::move(*layers);
  } else {
    requirePositive("no_rope_layer_interval", c.noRopeLayerInterval);
    for (std::int64_t i = 0; i < c.hiddenLayers; ++i) c.noRopeLayers.push_back((i + 1) % c.noRopeLayerInterval ? 1 : 0);
  }
  return c;
}

void SmolLM3Configuration::encode(platform::json::Encoder& out) const {
  out.object()
      .field("model_type", modelType)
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
      .field("mlp_bias", mlpBias)
      .field("no_rope_layer_interval", noRopeLayerInterval)
      .field("no_rope_layers", noRopeLayers);
}

void SmolLM3Configuration::checkBuildable() const {
  checkAttentionShape(hiddenSize, hiddenLayers, attentionHeads, kvHeads, headDimensions, vocabularySize);
  requirePositive("intermediate_size", intermediateSize);
  requireEven(headDimensions ? "head_dim" : "hidden_size", headDim());
  requirePositive("rms_norm_eps", rmsNormEps);
}

bool SmolLM3Configuration::usesRope(std::int64_t layer) const {
  return layer >= static_cast<std::int64_t>(noRopeLayers.size()) || noRopeLayers[static_cast<std::size_t>(layer)] != 0;
}

namespace {

PreNormShape shapeOf(const SmolLM3Configuration& c) {
  return {.vocabularySize = c.vocabularySize,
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
          .rope = [&c](std::int64_t layer) -> std::optional<zizezuderar::RotaryLayer> {
            if (!c.usesRope(layer)) return std::nullopt;
            return zizezuderar::RotaryLayer(
                std::make_shared<nd::nn::RoPE>(static_cast<int>(c.headDim()), c.ropeTraditional, c.ropeTheta, 1.0f));
          }};
}

}  // namespace

SmolLM3Model::SmolLM3Model(const SmolLM3Configuration& configuration)
    : DenseModel(buildPreNormInner(shapeOf(configuration)),
                 preNormModelSettings(shapeOf(configuration), configuration.tieWordEmbeddings)),
      configuration_(configuration) {}

}  // namespace textlm::dense
