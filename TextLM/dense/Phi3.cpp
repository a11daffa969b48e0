#include "TextLM/dense/Phi3.h"

#include <cmath>
#include <string>

#include "TextLM/dense/DenseConfiguration.h"
#include "TextLM/dense/PreNormDecoder.h"
#include "ZIZEZUderar/config/ModelFactoryError.h"
#include "ZIZEZUderar/rope/RoPEVariants.h"
#include "array/nn/RoPE.h"

namespace textlm::dense {

Phi3Configuration Phi3Configuration::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  Phi3Configuration c;
  c.hiddenSize = object.required<std::int64_t>("hidden_size");
  c.hiddenLayers = object.required<std::int64_t>("num_hidden_layers");
  c.intermediateSize = object.required<std::int64_t>("intermediate_size");
  c.attentionHeads = object.required<std::int64_t>("num_attention_heads");
  c.rmsNormEps = object.required<float>("rms_norm_eps");
  c.vocabularySize = object.required<std::int64_t>("vocab_size");
  c.kvHeads = object.required<std::int64_t>("num_key_value_heads");
  c.ropeTheta = object.optional<float>("rope_theta").value_or(10000.0f);
  c.ropeTraditional = object.optional<bool>("rope_traditional").value_or(false);
  c.ropeScaling = object.optional<RopeScalingWithFactorArrays>("rope_scaling");
  c.partialRotaryFactor = object.optional<float>("partial_rotary_factor").value_or(1.0f);
  c.maxPositionEmbeddings = object.required<std::int64_t>("max_position_embeddings");
  c.originalMaxPositionEmbeddings = object.required<std::int64_t>("original_max_position_embeddings");
  c.tieWordEmbeddings = object.optional<bool>("tie_word_embeddings").value_or(false);
  return c;
}

void Phi3Configuration::encode(platform::json::Encoder& out) const {
  out.object()
      .field("hidden_size", hiddenSize)
      .field("num_hidden_layers", hiddenLayers)
      .field("intermediate_size", intermediateSize)
      .field("num_attention_heads", attentionHeads)
      .field("rms_norm_eps", rmsNormEps)
      .field("vocab_size", vocabularySize)
      .field("num_key_value_heads", kvHeads)
      .field("rope_theta", ropeTheta)
      .field("rope_traditional", ropeTraditional)
      .field("rope_scaling", ropeScaling)
      .field("partial_rotary_factor", partialRotaryFactor)
      .field("max_position_embeddings", maxPositionEmbeddings)
      .field("original_max_position_embeddings", originalMaxPositionEmbeddings)
      .field("tie_word_embeddings", tieWordEmbeddings);
}

std::int64_t Phi3Configuration::rotaryFeatures() const {
  return static_cast<std::int64_t>(partialRotaryFactor * static_cast<float>(headDim()));
}

bool Phi3Configuration::usesSuScaledRope() const {
  return ropeScaling && (ropeScaling->type == "su" || ropeScaling->type == "longrope") && ropeScaling->shortFactor &&
         ropeScaling->longFactor;
}

void Phi3Configuration::checkBuildable() const {
  checkAttentionShape(hiddenSize, hiddenLayers, attentionHeads, kvHeads, std::nullopt, vocabularySize);
  requirePositive("intermediate_size", intermediateSize);
  requirePositive("rms_norm_eps", rmsNormEps);
  const float features = partialRotaryFactor * static_cast<float>(headDim());
  if (!std::isfinite(features) || features < 2 || features > static_cast<float>(headDim()) ||
      rotaryFeatures() % 2 != 0) {
    throw zizezuderar::ModelFactoryError::invalidSetting(
        "partial_rotary_factor", "must give an even number of rotated features between 2 and the head width",
        partialRotaryFactor);
  }
  if (usesSuScaledRope()) {
    requirePositive("original_max_position_embeddings", originalMaxPositionEmbeddings);
    const auto pairs = static_cast<std::size_t>(rotaryFeatures() / 2);
    if (ropeScaling->longFactor->size() != pairs) {
      throw zizezuderar::ModelFactoryError::invalidSetting(
          "rope_scaling.long_factor", "must hold one entry per rotated pair (" + std::to_string(pairs) + ")",
          static_cast<double>(ropeScaling->longFactor->size()));
    }
  }
}

namespace {

zizezuderar::RotaryLayer rotaryLayer(const Phi3Configuration& c) {
  const int features = static_cast<int>(c.rotaryFeatures());
  if (c.usesSuScaledRope()) {
    return zizezuderar::RotaryLayer(std::make_shared<zizezuderar::SuScaledRoPE>(
        features, c.ropeTheta, c.maxPositionEmbeddings, c.originalMaxPositionEmbeddings, *c.ropeScaling->shortFactor,
        *c.ropeScaling->longFactor));
  }
  float scale = 1.0f;
  if (c.ropeScaling && c.ropeScaling->type == "linear" && c.ropeScaling->factor) scale = 1.0f / *c.ropeScaling->factor;
  return zizezuderar::RotaryLayer(std::make_shared<nd::nn::RoPE>(features, c.ropeTraditional, c.ropeTheta, scale));
}

PreNormShape shapeOf(const Phi3Configuration& c) {
  return {.vocabularySize = c.vocabularySize,
          .hiddenSize = c.hiddenSize,
          .layers = c.hiddenLayers,
          .heads = c.attentionHeads,
          .kvHeads = c.kvHeads,
          .headDim = c.headDim(),
          .intermediateSize = c.intermediateSize,
          .normEps = c.rmsNormEps,
          .rope = [&c](std::int64_t) -> std::optional<zizezuderar::RotaryLayer> { return rotaryLayer(c); },
          .attention = [](AttentionSettings& settings, std::int64_t) { settings.fusedKey = "qkv_proj"; },
          .feedForward = [&c](std::int64_t) -> std::shared_ptr<FeedForwardLayer> {
            return std::make_shared<GatedMLP>(GatedSettings{
                .hiddenSize = c.hiddenSize, .intermediateSize = c.intermediateSize, .fusedKey = "gate_up_proj"});
          }};
}

}  // namespace

Phi3Model::Phi3Model(const Phi3Configuration& configuration)
    : DenseModel(buildPreNormInner(shapeOf(configuration)),
                 preNormModelSettings(shapeOf(configuration), configuration.tieWordEmbeddings)),
      configuration_(configuration) {}

}  // namespace textlm::dense
