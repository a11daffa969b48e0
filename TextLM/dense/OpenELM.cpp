#include "TextLM/dense/OpenELM.h"

#include <cmath>

#include "TextLM/dense/DenseConfiguration.h"
#include "TextLM/dense/PreNormDecoder.h"
#include "array/nn/RoPE.h"

namespace textlm::dense {

std::int64_t makeDivisible(float value, std::int64_t divisor, std::optional<float> minValue) {
  const auto d = static_cast<float>(divisor);
  const float minimum = minValue.value_or(d);
  const float c = (value + d / 2.0f) / d;
  const float e = d * std::trunc(c);
  float r = minimum > e ? minimum : e;
  if (r < value * 0.9f) r += d;
  return static_cast<std::int64_t>(r);
}

namespace {

/// s … t in `count` steps, each value rounded to two decimals.
std::vector<float> roundedRamp(float start, float stop, std::int64_t count) {
  std::vector<float> values;
  const float step = count > 1 ? (stop - start) / static_cast<float>(count - 1) : 0.0f;
  for (std::int64_t i = 0; i < count; ++i) {
    const float x = i == 0 ? start : std::fma(static_cast<float>(i), step, start);
    values.push_back(std::round(x * 100.0f) / 100.0f);
  }
  return values;
}

}  // namespace

OpenElmConfiguration OpenElmConfiguration::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  OpenElmConfiguration c;
  c.modelType = object.required<std::string>("model_type");
  c.headDimensions = object.required<std::int64_t>("head_dim");
  c.numTransformerLayers = object.required<std::int64_t>("num_transformer_layers");
  c.modelDim = object.required<std::int64_t>("model_dim");
  c.vocabularySize = object.required<std::int64_t>("vocab_size");
  c.ffnDimDivisor = object.required<std::int64_t>("ffn_dim_divisor");
  requirePositive("head_dim", c.headDimensions);
  requirePositive("ffn_dim_divisor", c.ffnDimDivisor);
  requireNonNegative("num_transformer_layers", c.numTransformerLayers);
  const std::vector<float> queryMultipliers =
      roundedRamp(c.qkvMultiplier[0], c.qkvMultiplier[1], c.numTransformerLayers);
  c.ffnMultipliers = roundedRamp(c.ffnMultipliers[0], c.ffnMultipliers[1], c.numTransformerLayers);
  for (const float multiplier : queryMultipliers) {
    const std::int64_t heads =
        makeDivisible(multiplier * static_cast<float>(c.modelDim), c.numGqaGroups * c.headDimensions) /
        c.headDimensions;
    c.numQueryHeads.push_back(heads);
    c.kvHeads.push_back(heads / c.numGqaGroups);
  }
  c.ffnWithGlu = object.optional<bool>("ffn_with_glu").value_or(true);
  c.normalizeQkProjections = object.optional<bool>("normalize_qk_projections").value_or(true);
  c.shareInputOutputLayers = object.optional<bool>("share_input_output_layers").value_or(true);
  return c;
}

void OpenElmConfiguration::encode(platform::json::Encoder& out) const {
  out.object()
      .field("model_type", modelType)
      .field("head_dim", headDimensions)
      .field("num_transformer_layers", numTransformerLayers)
      .field("model_dim", modelDim)
      .field("vocab_size", vocabularySize)
      .field("ffn_dim_divisor", ffnDimDivisor)
      .field("ffn_multipliers", ffnMultipliers)
      .field("ffn_with_glu", ffnWithGlu)
      .field("normalize_qk_projections", normalizeQkProjections)
      .field("share_input_output_layers", shareInputOutputLayers);
}

void OpenElmConfiguration::checkBuildable() const {
  requirePositive("model_dim", modelDim);
  requirePositive("vocab_size", vocabularySize);
  requireEven("head_dim", headDimensions);
}

std::int64_t OpenElmConfiguration::feedForwardWidth(std::int64_t layer) const {
  return makeDivisible(ffnMultipliers[static_cast<std::size_t>(layer)] * static_cast<float>(modelDim), ffnDimDivisor);
}

namespace {

PreNormShape shapeOf(const OpenElmConfiguration& c) {
  return {.vocabularySize = c.vocabularySize,
          .hiddenSize = c.modelDim,
          .layers = c.numTransformerLayers,
          .heads = c.numQueryHeads.empty() ? 0 : c.numQueryHeads[0],
          .kvHeads = c.kvHeads.empty() ? 0 : c.kvHeads[0],
          .headDim = c.headDimensions,
          .normEps = c.rmsNormEps,
          .rope = [&c](std::int64_t) -> std::optional<zizezuderar::RotaryLayer> {
            return zizezuderar::RotaryLayer(std::make_shared<nd::nn::RoPE>(static_cast<int>(c.headDimensions),
                                                                            c.ropeTraditional, c.ropeTheta, 1.0f));
          },
          .attention =
              [&c](AttentionSettings& settings, std::int64_t layer) {
                settings.heads = c.numQueryHeads[static_cast<std::size_t>(layer)];
                settings.kvHeads = c.kvHeads[static_cast<std::size_t>(layer)];
                settings.fusedKey = "qkv_proj";
                settings.outputKey = "out_proj";
                if (c.normalizeQkProjections) {
                  settings.queryKeyNorm = QueryKeyNorm::perHeadBeforeRotation;
                  settings.queryKeyNormEps = c.rmsNormEps;
                }
              },
          .feedForward = [&c](std::int64_t layer) -> std::shared_ptr<FeedForwardLayer> {
            return std::make_shared<GatedMLP>(GatedSettings{.hiddenSize = c.modelDim,
                                                            .intermediateSize = c.feedForwardWidth(layer),
                                                            .downKey = "proj_2",
                                                            .fusedKey = "proj_1"});
          },
          .blockKeys = {.attention = "attn", .mlp = "ffn", .inputNorm = "attn_norm", .postAttentionNorm = "ffn_norm"},
          .innerKeys = {.embedding = "token_embeddings"}};
}

DenseModelSettings settingsOf(const OpenElmConfiguration& c) {
  DenseModelSettings settings = preNormModelSettings(shapeOf(c), c.shareInputOutputLayers);
  settings.kvHeads = c.kvHeads;
  settings.innerKey = "transformer";
  return settings;
}

}  // namespace

OpenELMModel::OpenELMModel(const OpenElmConfiguration& configuration)
    : DenseModel(buildPreNormInner(shapeOf(configuration)), settingsOf(configuration)),
      configuration_(configuration) {}

}  // namespace textlm::dense
