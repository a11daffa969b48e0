#include "TextLM/dense/Phi.h"

#include <cmath>
#include <limits>

#include "TextLM/dense/DenseConfiguration.h"
#include "TextLM/dense/PreNormDecoder.h"
#include "ZIZEZUderar/config/ModelFactoryError.h"
#include "array/nn/RoPE.h"

namespace textlm::dense {

PhiConfiguration PhiConfiguration::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  PhiConfiguration c;
  c.maxPositionalEmbeddings = object.required<std::int64_t>("max_position_embeddings");
  c.vocabularySize = object.required<std::int64_t>("vocab_size");
  c.hiddenSize = object.required<std::int64_t>("hidden_size");
  c.attentionHeads = object.required<std::int64_t>("num_attention_heads");
  c.hiddenLayers = object.required<std::int64_t>("num_hidden_layers");
  c.kvHeads = object.optional<std::int64_t>("num_key_value_heads").value_or(c.attentionHeads);
  c.partialRotaryFactor = object.required<float>("partial_rotary_factor");
  c.intermediateSize = object.required<std::int64_t>("intermediate_size");
  c.layerNormEps = object.required<float>("layer_norm_eps");
  c.ropeTheta = object.optional<float>("rope_theta").value_or(10000.0f);
  return c;
}

void PhiConfiguration::encode(platform::json::Encoder& out) const {
  out.object()
      .field("max_position_embeddings", maxPositionalEmbeddings)
      .field("vocab_size", vocabularySize)
      .field("hidden_size", hiddenSize)
      .field("num_attention_heads", attentionHeads)
      .field("num_hidden_layers", hiddenLayers)
      .field("num_key_value_heads", kvHeads)
      .field("partial_rotary_factor", partialRotaryFactor)
      .field("intermediate_size", intermediateSize)
      .field("layer_norm_eps", layerNormEps)
      .field("rope_theta", ropeTheta);
}

std::int64_t PhiConfiguration::rotaryFeatures() const {
  return static_cast<std::int64_t>(partialRotaryFactor * static_cast<float>(headDim()));
}

void PhiConfiguration::checkBuildable() const {
  checkAttentionShape(hiddenSize, hiddenLayers, attentionHeads, kvHeads, std::nullopt, vocabularySize);
  if (hiddenSize % attentionHeads != 0) {
    throw zizezuderar::ModelFactoryError::invalidSetting("hidden_size", "must be divisible by num_attention_heads",
                                                         static_cast<double>(hiddenSize));
  }
  requirePositive("intermediate_size", intermediateSize);
  requirePositive("layer_norm_eps", layerNormEps);
  const float features = partialRotaryFactor * static_cast<float>(headDim());
  if (!std::isfinite(features) || features < 2 || features > static_cast<float>(headDim()) ||
      rotaryFeatures() % 2 != 0) {
    throw zizezuderar::ModelFactoryError::invalidSetting(
        "partial_rotary_factor", "must give an even number of rotated features between 2 and the head width",
        partialRotaryFactor);
  }
}

namespace {

PreNormShape shapeOf(const PhiConfiguration& c) {
  return {.vocabularySize = c.vocabularySize,
          .hiddenSize = c.hiddenSize,
          .layers = c.hiddenLayers,
          .heads = c.attentionHeads,
          .kvHeads = c.kvHeads,
          .headDim = c.headDim(),
          .intermediateSize = c.intermediateSize,
          .normEps = c.layerNormEps,
          .projectionBias = true,
          .outputBias = true,
          .rope = [&c](std::int64_t) -> std::optional<zizezuderar::RotaryLayer> {
            return zizezuderar::RotaryLayer(
                std::make_shared<nd::nn::RoPE>(static_cast<int>(c.rotaryFeatures()), false, c.ropeTheta, 1.0f));
          },
          .norm = [&c]() -> std::shared_ptr<nd::nn::Module> {
            return std::make_shared<nd::nn::LayerNorm>(static_cast<int>(c.hiddenSize), c.layerNormEps);
          },
          .attention =
              [](AttentionSettings& settings, std::int64_t) {
                settings.outputKey = "dense";
                settings.queriesInFloat32 = true;
              },
          .feedForward = [&c](std::int64_t) -> std::shared_ptr<FeedForwardLayer> {
            return std::make_shared<PlainMLP>(
                PlainMLPSettings{.hiddenSize = c.hiddenSize, .intermediateSize = c.intermediateSize});
          },
          .parallelBlocks = true,
          .innerKeys = {.norm = "final_layernorm"}};
}

DenseModelSettings settingsOf(const PhiConfiguration& c) {
  DenseModelSettings settings = preNormModelSettings(shapeOf(c), false);
  settings.lmHeadBias = true;
  return settings;
}

}  // namespace

PhiModel::PhiModel(const PhiConfiguration& configuration)
    : DenseModel(buildPreNormInner(shapeOf(configuration)), settingsOf(configuration)),
      configuration_(configuration) {}

}  // namespace textlm::dense
