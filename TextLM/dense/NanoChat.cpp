#include "TextLM/dense/NanoChat.h"

#include <cmath>
#include <vector>

#include "TextLM/dense/DenseConfiguration.h"
#include "TextLM/dense/PreNormDecoder.h"
#include "array/Fast.h"
#include "array/Ops.h"

namespace textlm::dense {

using nd::Array;

NanoChatConfiguration NanoChatConfiguration::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  NanoChatConfiguration c;
  c.modelType = object.optional<std::string>("model_type").value_or("nanochat");
  c.hiddenSize = object.required<std::int64_t>("hidden_size");
  c.hiddenLayers = object.required<std::int64_t>("num_hidden_layers");
  c.attentionHeads = object.required<std::int64_t>("num_attention_heads");
  c.kvHeads = object.optional<std::int64_t>("num_key_value_heads").value_or(c.attentionHeads);
  c.vocabularySize = object.required<std::int64_t>("vocab_size");
  c.maxPositionEmbeddings = object.required<std::int64_t>("max_position_embeddings");
  c.intermediateSize = object.required<std::int64_t>("intermediate_size");
  c.ropeTheta = object.optional<float>("rope_theta").value_or(10000.0f);
  c.rmsNormEps = object.optional<float>("rms_norm_eps").value_or(1e-5f);
  c.logitsSoftcap = object.optional<float>("logits_softcap").value_or(15.0f);
  return c;
}

void NanoChatConfiguration::encode(platform::json::Encoder& out) const {
  out.object()
      .field("model_type", modelType)
      .field("hidden_size", hiddenSize)
      .field("num_hidden_layers", hiddenLayers)
      .field("num_attention_heads", attentionHeads)
      .field("num_key_value_heads", kvHeads)
      .field("vocab_size", vocabularySize)
      .field("max_position_embeddings", maxPositionEmbeddings)
      .field("intermediate_size", intermediateSize)
      .field("rope_theta", ropeTheta)
      .field("rms_norm_eps", rmsNormEps)
      .field("logits_softcap", logitsSoftcap);
}

void NanoChatConfiguration::checkBuildable() const {
  checkAttentionShape(hiddenSize, hiddenLayers, attentionHeads, kvHeads, std::nullopt, vocabularySize);
  requirePositive("intermediate_size", intermediateSize);
  requireEven("hidden_size", hiddenSize / attentionHeads);
  requirePositive("rms_norm_eps", rmsNormEps);
  requirePositive("rope_theta", ropeTheta);
}

NanoChatRoPE::NanoChatRoPE(int dimensions, float base) : dimensions_(dimensions) {
  const int half = dimensions / 2;
  const auto step = static_cast<float>(std::log(static_cast<double>(base)) / half);
  std::vector<float> periods;
  for (int i = 0; i < half; ++i) periods.push_back(-std::exp(static_cast<float>(i) * step));
  freqs_ = nd::fromVector(periods, {half});
}

Array NanoChatRoPE::operator()(const Array& x, std::int64_t offset) const {
  return nd::fast::rope(x, dimensions_, false, std::nullopt, 1.0f, offset, freqs_);
}

Array NanoChatRoPE::operator()(const Array& x, const Array& offsets) const {
  return nd::fast::rope(x, dimensions_, false, std::nullopt, 1.0f, offsets, freqs_);
}

namespace {

PreNormShape shapeOf(const NanoChatConfiguration& c) {
  const std::int64_t headDim = c.hiddenSize / c.attentionHeads;
  return {.vocabularySize = c.vocabularySize,
          .hiddenSize = c.hiddenSize,
          .layers = c.hiddenLayers,
          .heads = c.attentionHeads,
          .kvHeads = c.kvHeads,
          .headDim = headDim,
          .intermediateSize = c.intermediateSize,
          .normEps = c.rmsNormEps,
          .rope = [&c, headDim](std::int64_t) -> std::optional<zizezuderar::RotaryLayer> {
            return zizezuderar::RotaryLayer(std::make_shared<NanoChatRoPE>(static_cast<int>(headDim), c.ropeTheta));
          },
          .norm = [&c]() -> std::shared_ptr<nd::nn::Module> { return std::make_shared<WeightlessRMSNorm>(c.rmsNormEps); },
          .attention =
              [&c](AttentionSettings& settings, std::int64_t) {
                settings.queryKey = "c_q";
                settings.keyKey = "c_k";
                settings.valueKey = "c_v";
                settings.outputKey = "c_proj";
                settings.queryKeyNorm = QueryKeyNorm::perHeadAfterRotation;
                settings.queryKeyNormEps = c.rmsNormEps;
                settings.queryKeyNormWeightless = true;
              },
          .feedForward = [&c](std::int64_t) -> std::shared_ptr<FeedForwardLayer> {
            return std::make_shared<PlainMLP>(PlainMLPSettings{.hiddenSize = c.hiddenSize,
                                                               .intermediateSize = c.intermediateSize,
                                                               .bias = false,
                                                               .activation = Activation::reluSquared,
                                                               .inKey = "c_fc",
                                                               .outKey = "c_proj"});
          },
          .embeddingNorm = std::make_shared<WeightlessRMSNorm>(c.rmsNormEps),
          .blockKeys = {.attention = "attn", .inputNorm = "ln_1", .postAttentionNorm = "ln_2"},
          .innerKeys = {.embedding = "wte", .layers = "h", .norm = "ln_f"}};
}

DenseModelSettings settingsOf(const NanoChatConfiguration& c) {
  DenseModelSettings settings = preNormModelSettings(shapeOf(c), false);
  settings.innerKey = "transformer";
  return settings;
}

}  // namespace

NanoChatModel::NanoChatModel(const NanoChatConfiguration& configuration)
    : DenseModel(buildPreNormInner(shapeOf(configuration)), settingsOf(configuration)),
      configuration_(configuration) {}

Array NanoChatModel::projectLogits(const Array& hidden) const {
  const Array logits = DenseModel::projectLogits(hidden);
  const float cap = configuration_.logitsSoftcap;
  if (!(cap > 0)) return logits;
  return nd::tanh(logits / Array(cap)) * Array(cap);
}

}  // namespace textlm::dense
