#include "TextLM/dense/Olmo3.h"

#include "TextLM/dense/DenseConfiguration.h"
#include "TextLM/dense/LlamaRecord.h"
#include "TextLM/dense/Olmo2.h"
#include "ZIZEZUderar/config/ModelFactoryError.h"
#include "ZIZEZUderar/rope/RoPEFactory.h"
#include "array/nn/RoPE.h"

namespace textlm::dense {

Olmo3Configuration Olmo3Configuration::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  Olmo3Configuration c;
  c.hiddenSize = object.required<std::int64_t>("hidden_size");
  c.hiddenLayers = object.required<std::int64_t>("num_hidden_layers");
  c.intermediateSize = object.required<std::int64_t>("intermediate_size");
  c.attentionHeads = object.required<std::int64_t>("num_attention_heads");
  c.headDimensions = object.optional<std::int64_t>("head_dim");
  c.rmsNormEps = object.required<float>("rms_norm_eps");
  c.vocabularySize = object.required<std::int64_t>("vocab_size");
  c.maxPositionEmbeddings = object.required<std::int64_t>("max_position_embeddings");
  c.slidingWindow = object.required<std::int64_t>("sliding_window");
  c.kvHeads = object.optional<std::int64_t>("num_key_value_heads").value_or(c.attentionHeads);
  c.ropeTheta = object.optional<float>("rope_theta").value_or(10000.0f);
  c.attentionBias = object.optional<bool>("attention_bias").value_or(false);
  if (auto types = object.optional<std::vector<std::string>>("layer_types")) {
    c.layerTypes = std::move(*types);
  } else {
    for (std::int64_t i = 0; i < c.hiddenLayers; ++i) {
      c.layerTypes.push_back((i + 1) % 4 == 0 ? "full_attention" : "sliding_attention");
    }
  }
  c.ropeScaling = object.optional<zizezuderar::LooseDictionary>("rope_scaling");
  c.tieWordEmbeddings = object.optional<bool>("tie_word_embeddings").value_or(false);
  return c;
}

void Olmo3Configuration::encode(platform::json::Encoder& out) const {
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
      .field("sliding_window", slidingWindow)
      .field("rope_theta", ropeTheta)
      .field("attention_bias", attentionBias)
      .field("layer_types", layerTypes)
      .field("rope_scaling", ropeScaling)
      .field("tie_word_embeddings", tieWordEmbeddings);
}

std::int64_t Olmo3Configuration::headDim() const {
  return headDimension(hiddenSize, attentionHeads, headDimensions);
}

void Olmo3Configuration::checkBuildable() const {
  checkLlamaBuildable(*this);
  requirePositive("sliding_window", slidingWindow);
  if (static_cast<std::int64_t>(layerTypes.size()) < hiddenLayers) {
    throw zizezuderar::ModelFactoryError::invalidSetting(
        "layer_types", "must have an entry for each of the " + std::to_string(hiddenLayers) + " layers",
        static_cast<double>(layerTypes.size()));
  }
}

namespace {

PreNormShape shapeOf(const Olmo3Configuration& c) {
  SlidingWindowLayout layout{.window = c.slidingWindow};
  for (std::int64_t i = 0; i < c.hiddenLayers; ++i) layout.sliding.push_back(!c.isFullAttention(i));
  return olmoShape(
      {.vocabularySize = c.vocabularySize,
       .hiddenSize = c.hiddenSize,
       .layers = c.hiddenLayers,
       .heads = c.attentionHeads,
       .kvHeads = c.kvHeads,
       .headDim = c.headDim(),
       .intermediateSize = c.intermediateSize,
       .normEps = c.rmsNormEps,
       .projectionBias = c.attentionBias,
       .outputBias = c.attentionBias,
       .rope = [&c](std::int64_t layer) -> std::optional<zizezuderar::RotaryLayer> {
         if (c.isFullAttention(layer)) {
           return zizezuderar::initializeRope(static_cast<int>(c.headDim()), c.ropeTheta, false, c.ropeScaling,
                                              c.maxPositionEmbeddings);
         }
         return zizezuderar::RotaryLayer(
             std::make_shared<nd::nn::RoPE>(static_cast<int>(c.headDim()), false, c.ropeTheta, 1.0f));
       },
       .slidingLayout = std::move(layout)},
      c.rmsNormEps);
}

}  // namespace

Olmo3Model::Olmo3Model(const Olmo3Configuration& configuration)
    : DenseModel(buildPreNormInner(shapeOf(configuration)),
                 preNormModelSettings(shapeOf(configuration), configuration.tieWordEmbeddings)),
      configuration_(configuration) {}

}  // namespace textlm::dense
