#include "TextLM/dense/Lille130m.h"

#include <cmath>

#include "TextLM/dense/DenseConfiguration.h"
#include "TextLM/dense/PreNormDecoder.h"
#include "array/nn/RoPE.h"

namespace textlm::dense {

Lille130mConfiguration Lille130mConfiguration::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  Lille130mConfiguration c;
  c.modelType = object.required<std::string>("model_type");
  c.blockSize = object.required<std::int64_t>("block_size");
  c.layerNormEps = object.required<float>("layer_norm_eps");
  c.hiddenSize = object.required<std::int64_t>("n_embd");
  c.attentionHeads = object.required<std::int64_t>("n_head");
  c.kvHeads = object.required<std::int64_t>("n_kv_heads");
  c.hiddenLayers = object.required<std::int64_t>("n_layer");
  c.ropeTheta = object.required<float>("rope_theta");
  c.vocabularySize = object.required<std::int64_t>("vocab_size");
  return c;
}

void Lille130mConfiguration::encode(platform::json::Encoder& out) const {
  out.object()
      .field("model_type", modelType)
      .field("block_size", blockSize)
      .field("layer_norm_eps", layerNormEps)
      .field("n_embd", hiddenSize)
      .field("n_head", attentionHeads)
      .field("n_kv_heads", kvHeads)
      .field("n_layer", hiddenLayers)
      .field("rope_theta", ropeTheta)
      .field("vocab_size", vocabularySize);
}

void Lille130mConfiguration::checkBuildable() const {
  checkAttentionShape(hiddenSize, hiddenLayers, attentionHeads, kvHeads, std::nullopt, vocabularySize,
                      {.hiddenSize = "n_embd", .layers = "n_layer", .heads = "n_head", .kvHeads = "n_kv_heads"});
  requireEven("n_embd", hiddenSize / attentionHeads);
  requirePositive("layer_norm_eps", layerNormEps);
}

std::int64_t Lille130mConfiguration::feedForwardWidth() const {
  const std::int64_t t = 8 * hiddenSize / 3;
  const float q = static_cast<float>(t) / 256.0f;
  const std::int64_t width = 256 * static_cast<std::int64_t>(std::round(q));
  return width < 1 ? 1 : width;
}

namespace {

PreNormShape shapeOf(const Lille130mConfiguration& c) {
  const std::int64_t headDim = c.hiddenSize / c.attentionHeads;
  return {.vocabularySize = c.vocabularySize,
          .hiddenSize = c.hiddenSize,
          .layers = c.hiddenLayers,
          .heads = c.attentionHeads,
          .kvHeads = c.kvHeads,
          .headDim = headDim,
          .intermediateSize = c.feedForwardWidth(),
          .normEps = c.layerNormEps,
          .rope = [&c, headDim](std::int64_t) -> std::optional<zizezuderar::RotaryLayer> {
            return zizezuderar::RotaryLayer(
                std::make_shared<nd::nn::RoPE>(static_cast<int>(headDim), true, c.ropeTheta, 1.0f));
          },
          .attention =
              [&c](AttentionSettings& settings, std::int64_t) {
                settings.fusedKey = "qkv_proj";
                settings.outputKey = "out_proj";
                settings.inputNormKey = "norm";
                settings.inputNormEps = c.layerNormEps;
              },
          .feedForward = [&c](std::int64_t) -> std::shared_ptr<FeedForwardLayer> {
            return std::make_shared<GatedMLP>(GatedSettings{.hiddenSize = c.hiddenSize,
                                                            .intermediateSize = c.feedForwardWidth(),
                                                            .inputNormKey = "norm",
                                                            .inputNormEps = c.layerNormEps});
          },
          .blockNorms = NormKeys{},
          .blockKeys = {.attention = "attention", .mlp = "feed_forward"},
          .innerKeys = {.embedding = "tok_embeddings"}};
}

DenseModelSettings settingsOf(const Lille130mConfiguration& c) {
  DenseModelSettings settings = preNormModelSettings(shapeOf(c), true);
  settings.innerKey = "transformer";
  return settings;
}

}  // namespace

Lille130mModel::Lille130mModel(const Lille130mConfiguration& configuration)
    : DenseModel(buildPreNormInner(shapeOf(configuration)), settingsOf(configuration)),
      configuration_(configuration) {}

zizezuderar::WeightDictionary Lille130mModel::sanitize(const zizezuderar::WeightDictionary& weights) {
  zizezuderar::WeightDictionary kept;
  for (const auto& [key, value] : weights) {
    if (key.find("rotary_emb") == std::string::npos) kept.emplace(key, value);
  }
  return zizezuderar::filterLMHeadWeights(kept, true);
}

}  // namespace textlm::dense
