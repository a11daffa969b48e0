#include "TextLM/dense/Hunyuan.h"

#include "TextLM/dense/DenseConfiguration.h"
#include "TextLM/dense/PreNormDecoder.h"
#include "ZIZEZUderar/rope/RoPEVariants.h"

namespace textlm::dense {

HunyuanConfiguration HunyuanConfiguration::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  HunyuanConfiguration c;
  c.hiddenSize = object.required<std::int64_t>("hidden_size");
  c.hiddenLayers = object.required<std::int64_t>("num_hidden_layers");
  c.intermediateSize = object.required<std::int64_t>("intermediate_size");
  c.attentionHeads = object.required<std::int64_t>("num_attention_heads");
  c.kvHeads = object.required<std::int64_t>("num_key_value_heads");
  c.rmsNormEps = object.required<float>("rms_norm_eps");
  c.vocabularySize = object.required<std::int64_t>("vocab_size");
  std::optional<std::int64_t> headDim = object.optional<std::int64_t>("head_dim");
  if (!headDim) headDim = object.optional<std::int64_t>("attention_head_dim");
  // Zero heads cannot give a width; checkBuildable refuses them.
  c.headDim = headDim ? *headDim : c.attentionHeads > 0 ? c.hiddenSize / c.attentionHeads : 0;
  c.ropeTheta = object.optional<float>("rope_theta").value_or(10000.0f);
  c.attentionBias = object.optional<bool>("attention_bias").value_or(false);
  c.useQkNorm = object.optional<bool>("use_qk_norm").value_or(true);
  c.ropeScaling = object.optional<zizezuderar::LooseDictionary>("rope_scaling");
  c.tieWordEmbeddings = object.optional<bool>("tie_word_embeddings").value_or(false);
  c.maxPositionEmbeddings = object.optional<std::int64_t>("max_position_embeddings").value_or(32768);
  return c;
}

void HunyuanConfiguration::encode(platform::json::Encoder& out) const {
  out.object()
      .field("hidden_size", hiddenSize)
      .field("num_hidden_layers", hiddenLayers)
      .field("intermediate_size", intermediateSize)
      .field("num_attention_heads", attentionHeads)
      .field("num_key_value_heads", kvHeads)
      .field("rms_norm_eps", rmsNormEps)
      .field("vocab_size", vocabularySize)
      .field("head_dim", headDim)
      .field("rope_theta", ropeTheta)
      .field("attention_bias", attentionBias)
      .field("use_qk_norm", useQkNorm)
      .field("rope_scaling", ropeScaling)
      .field("tie_word_embeddings", tieWordEmbeddings)
      .field("max_position_embeddings", maxPositionEmbeddings);
}

void HunyuanConfiguration::checkBuildable() const {
  checkAttentionShape(hiddenSize, hiddenLayers, attentionHeads, kvHeads, headDim, vocabularySize);
  requirePositive("intermediate_size", intermediateSize);
  requireEven("head_dim", headDim);
  requirePositive("rms_norm_eps", rmsNormEps);
  requirePositive("rope_scaling.alpha", ropeAlpha());
}

float HunyuanConfiguration::ropeAlpha() const {
  if (!ropeScaling) return 1.0f;
  const auto alpha = ropeScaling->find("alpha");
  if (alpha == ropeScaling->end()) return 1.0f;
  return alpha->second.asFloat().value_or(1.0f);
}

namespace {

PreNormShape shapeOf(const HunyuanConfiguration& c) {
  return {.vocabularySize = c.vocabularySize,
          .hiddenSize = c.hiddenSize,
          .layers = c.hiddenLayers,
          .heads = c.attentionHeads,
          .kvHeads = c.kvHeads,
          .headDim = c.headDim,
          .intermediateSize = c.intermediateSize,
          .normEps = c.rmsNormEps,
          .projectionBias = c.attentionBias,
          .outputBias = c.attentionBias,
          .rope = [&c](std::int64_t) -> std::optional<zizezuderar::RotaryLayer> {
            return zizezuderar::RotaryLayer(std::make_shared<zizezuderar::DynamicNTKAlphaRoPE>(
                static_cast<int>(c.headDim), c.ropeTheta, c.ropeAlpha(), false));
          },
          .attention =
              [&c](AttentionSettings& settings, std::int64_t) {
                if (!c.useQkNorm) return;
                settings.queryKeyNorm = QueryKeyNorm::perHeadAfterRotation;
                settings.queryKeyNormEps = c.rmsNormEps;
                settings.queryNormKey = "query_layernorm";
                settings.keyNormKey = "key_layernorm";
              }};
}

}  // namespace

HunyuanModel::HunyuanModel(const HunyuanConfiguration& configuration)
    : DenseModel(buildPreNormInner(shapeOf(configuration)),
                 preNormModelSettings(shapeOf(configuration), configuration.tieWordEmbeddings)),
      configuration_(configuration) {}

}  // namespace textlm::dense
