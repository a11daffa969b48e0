#include "TextLM/dense/Exaone4.h"

#include "TextLM/dense/DenseConfiguration.h"
#include "TextLM/dense/PreNormDecoder.h"
#include "ZIZEZUderar/config/ModelFactoryError.h"
#include "ZIZEZUderar/rope/RoPEFactory.h"

namespace textlm::dense {

Exaone4Configuration Exaone4Configuration::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  Exaone4Configuration c;
  c.hiddenSize = object.required<std::int64_t>("hidden_size");
  c.hiddenLayers = object.required<std::int64_t>("num_hidden_layers");
  c.intermediateSize = object.required<std::int64_t>("intermediate_size");
  c.attentionHeads = object.required<std::int64_t>("num_attention_heads");
  c.rmsNormEps = object.required<float>("rms_norm_eps");
  c.vocabularySize = object.required<std::int64_t>("vocab_size");
  c.kvHeads = object.required<std::int64_t>("num_key_value_heads");
  c.maxPositionEmbeddings = object.required<std::int64_t>("max_position_embeddings");
  c.ropeTheta = object.required<float>("rope_theta");
  c.headDim = object.required<std::int64_t>("head_dim");
  c.tieWordEmbeddings = object.required<bool>("tie_word_embeddings");
  c.ropeScaling = object.optional<zizezuderar::LooseDictionary>("rope_scaling");
  c.slidingWindow = object.optional<std::int64_t>("sliding_window");
  c.slidingWindowPattern = object.optional<std::string>("sliding_window_pattern");
  return c;
}

void Exaone4Configuration::encode(platform::json::Encoder& out) const {
  out.object()
      .field("hidden_size", hiddenSize)
      .field("num_hidden_layers", hiddenLayers)
      .field("intermediate_size", intermediateSize)
      .field("num_attention_heads", attentionHeads)
      .field("rms_norm_eps", rmsNormEps)
      .field("vocab_size", vocabularySize)
      .field("num_key_value_heads", kvHeads)
      .field("max_position_embeddings", maxPositionEmbeddings)
      .field("rope_theta", ropeTheta)
      .field("head_dim", headDim)
      .field("tie_word_embeddings", tieWordEmbeddings)
      .field("rope_scaling", ropeScaling)
      .field("sliding_window", slidingWindow)
      .field("sliding_window_pattern", slidingWindowPattern);
}

void Exaone4Configuration::checkBuildable() const {
  checkAttentionShape(hiddenSize, hiddenLayers, attentionHeads, kvHeads, headDim, vocabularySize);
  requirePositive("intermediate_size", intermediateSize);
  requireEven("head_dim", headDim);
  requirePositive("rms_norm_eps", rmsNormEps);
  if (slidingWindowPattern && slidingWindowPattern->empty()) {
    throw zizezuderar::ModelFactoryError::invalidConfiguration("sliding_window_pattern must not be empty.");
  }
  if (slidingWindow) requirePositive("sliding_window", *slidingWindow);
}

std::optional<bool> Exaone4Configuration::isLocal(std::int64_t layer) const {
  if (!slidingWindowPattern) return std::nullopt;
  const std::string& pattern = *slidingWindowPattern;
  return pattern[static_cast<std::size_t>(layer) % pattern.size()] == 'L';
}

namespace {

PreNormShape shapeOf(const Exaone4Configuration& c) {
  std::optional<SlidingWindowLayout> layout;
  if (c.slidingWindowPattern && c.slidingWindow) {
    layout = SlidingWindowLayout{.window = c.slidingWindow};
    for (std::int64_t i = 0; i < c.hiddenLayers; ++i) layout->sliding.push_back(*c.isLocal(i));
  }
  return {.vocabularySize = c.vocabularySize,
          .hiddenSize = c.hiddenSize,
          .layers = c.hiddenLayers,
          .heads = c.attentionHeads,
          .kvHeads = c.kvHeads,
          .headDim = c.headDim,
          .intermediateSize = c.intermediateSize,
          .normEps = c.rmsNormEps,
          .rope = [&c](std::int64_t layer) -> std::optional<zizezuderar::RotaryLayer> {
            if (!c.isLocal(layer).value_or(true)) return std::nullopt;
            return zizezuderar::initializeRope(static_cast<int>(c.headDim), c.ropeTheta, false, c.ropeScaling,
                                               c.maxPositionEmbeddings);
          },
          .attention =
              [&c](AttentionSettings& settings, std::int64_t) {
                settings.queryKeyNorm = QueryKeyNorm::perHeadBeforeRotation;
                settings.queryKeyNormEps = c.rmsNormEps;
              },
          .blockNorms = NormKeys{.afterAttention = "post_attention_layernorm",
                                 .afterFeedForward = "post_feedforward_layernorm"},
          .slidingLayout = std::move(layout)};
}

}  // namespace

Exaone4Model::Exaone4Model(const Exaone4Configuration& configuration)
    : DenseModel(buildPreNormInner(shapeOf(configuration)),
                 preNormModelSettings(shapeOf(configuration), configuration.tieWordEmbeddings)),
      configuration_(configuration) {}

}  // namespace textlm::dense
