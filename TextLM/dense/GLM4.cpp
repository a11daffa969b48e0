#include "TextLM/dense/GLM4.h"

#include <cmath>

#include "TextLM/dense/DenseConfiguration.h"
#include "TextLM/dense/PreNormDecoder.h"
#include "ZIZEZUderar/config/ModelFactoryError.h"
#include "ZIZEZUderar/rope/RoPEFactory.h"

namespace textlm::dense {

GLM4Configuration GLM4Configuration::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  GLM4Configuration c;
  c.modelType = object.required<std::string>("model_type");
  c.hiddenSize = object.required<std::int64_t>("hidden_size");
  c.hiddenLayers = object.required<std::int64_t>("num_hidden_layers");
  c.intermediateSize = object.required<std::int64_t>("intermediate_size");
  c.attentionHeads = object.required<std::int64_t>("num_attention_heads");
  c.attentionBias = object.required<bool>("attention_bias");
  c.headDim = object.required<std::int64_t>("head_dim");
  c.rmsNormEps = object.required<float>("rms_norm_eps");
  c.vocabularySize = object.required<std::int64_t>("vocab_size");
  c.kvHeads = object.required<std::int64_t>("num_key_value_heads");
  c.partialRotaryFactor = object.required<float>("partial_rotary_factor");
  c.ropeTheta = object.optional<float>("rope_theta").value_or(10000.0f);
  c.ropeTraditional = object.optional<bool>("rope_traditional").value_or(true);
  c.tieWordEmbeddings = object.optional<bool>("tie_word_embeddings").value_or(false);
  c.maxPositionEmbeddings = object.optional<std::int64_t>("max_position_embeddings").value_or(32768);
  return c;
}

void GLM4Configuration::encode(platform::json::Encoder& out) const {
  out.object()
      .field("hidden_size", hiddenSize)
      .field("num_hidden_layers", hiddenLayers)
      .field("intermediate_size", intermediateSize)
      .field("num_attention_heads", attentionHeads)
      .field("attention_bias", attentionBias)
      .field("head_dim", headDim)
      .field("rms_norm_eps", rmsNormEps)
      .field("vocab_size", vocabularySize)
      .field("num_key_value_heads", kvHeads)
      .field("partial_rotary_factor", partialRotaryFactor)
      .field("rope_theta", ropeTheta)
      .field("rope_traditional", ropeTraditional)
      .field("tie_word_embeddings", tieWordEmbeddings)
      .field("max_position_embeddings", maxPositionEmbeddings)
      .field("model_type", modelType);
}

std::int64_t GLM4Configuration::resolvedHeadDim() const {
  return headDim >= 1 ? headDim : hiddenSize / attentionHeads;
}

std::int64_t GLM4Configuration::rotaryWidth() const {
  return static_cast<std::int64_t>(partialRotaryFactor * static_cast<float>(resolvedHeadDim()));
}

void GLM4Configuration::checkBuildable() const {
  checkAttentionShape(hiddenSize, hiddenLayers, attentionHeads, kvHeads,
                      headDim >= 1 ? std::optional<std::int64_t>(headDim) : std::nullopt, vocabularySize);
  requirePositive("intermediate_size", intermediateSize);
  requirePositive("rms_norm_eps", rmsNormEps);
  const float width = partialRotaryFactor * static_cast<float>(resolvedHeadDim());
  if (!std::isfinite(width) || width < 2 || width > static_cast<float>(resolvedHeadDim()) || rotaryWidth() % 2 != 0) {
    throw zizezuderar::ModelFactoryError::invalidSetting(
        "partial_rotary_factor", "must give an even number of rotated features between 2 and the head width",
        partialRotaryFactor);
  }
}

namespace {

PreNormShape shapeOf(const GLM4Configuration& c) {
  return {.vocabularySize = c.vocabularySize,
          .hiddenSize = c.hiddenSize,
          .layers = c.hiddenLayers,
          .heads = c.attentionHeads,
          .kvHeads = c.kvHeads,
          .headDim = c.resolvedHeadDim(),
          .intermediateSize = c.intermediateSize,
          .normEps = c.rmsNormEps,
          .projectionBias = c.attentionBias,
          .rope = [&c](std::int64_t) -> std::optional<zizezuderar::RotaryLayer> {
            return zizezuderar::initializeRope(static_cast<int>(c.rotaryWidth()), c.ropeTheta, c.ropeTraditional,
                                               std::nullopt, c.maxPositionEmbeddings);
          },
          .feedForward = [&c](std::int64_t) -> std::shared_ptr<FeedForwardLayer> {
            return std::make_shared<GatedMLP>(GatedSettings{
                .hiddenSize = c.hiddenSize, .intermediateSize = c.intermediateSize, .fusedKey = "gate_up_proj"});
          },
          .blockNorms = NormKeys{.beforeAttention = "input_layernorm",
                                 .beforeFeedForward = "post_attention_layernorm",
                                 .afterAttention = "post_self_attn_layernorm",
                                 .afterFeedForward = "post_mlp_layernorm"}};
}

}  // namespace

GLM4Model::GLM4Model(const GLM4Configuration& configuration)
    : DenseModel(buildPreNormInner(shapeOf(configuration)),
                 preNormModelSettings(shapeOf(configuration), configuration.tieWordEmbeddings)),
      configuration_(configuration) {}

std::optional<zizezuderar::ToolCallFormat> GLM4Model::toolCallFormat() const {
  return zizezuderar::ToolCallFormat::glm4;
}

}  // namespace textlm::dense
