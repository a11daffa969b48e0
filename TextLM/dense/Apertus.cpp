#include "TextLM/dense/Apertus.h"

#include "TextLM/dense/DenseConfiguration.h"
#include "TextLM/dense/PreNormDecoder.h"
#include "ZIZEZUderar/rope/RoPEFactory.h"
#include "array/Ops.h"

namespace textlm::dense {

using nd::Array;

ApertusConfiguration ApertusConfiguration::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  ApertusConfiguration c;
  c.hiddenSize = object.required<std::int64_t>("hidden_size");
  c.intermediateSize = object.required<std::int64_t>("intermediate_size");
  c.numHiddenLayers = object.required<std::int64_t>("num_hidden_layers");
  c.numAttentionHeads = object.required<std::int64_t>("num_attention_heads");
  c.rmsNormEps = object.required<float>("rms_norm_eps");
  c.vocabSize = object.required<std::int64_t>("vocab_size");
  c.numKeyValueHeads = object.optional<std::int64_t>("num_key_value_heads").value_or(c.numAttentionHeads);
  c.tieWordEmbeddings = object.optional<bool>("tie_word_embeddings").value_or(true);
  c.maxPositionEmbeddings = object.optional<std::int64_t>("max_position_embeddings");
  c.ropeTheta = object.optional<float>("rope_theta").value_or(1000000.0f);
  c.ropeTraditional = object.optional<bool>("rope_traditional").value_or(false);
  c.ropeScaling = object.optional<zizezuderar::LooseDictionary>("rope_scaling");
  checkLlamaRopeScaling(object, c.ropeScaling);
  return c;
}

void ApertusConfiguration::encode(platform::json::Encoder& out) const {
  out.object()
      .field("hidden_size", hiddenSize)
      .field("intermediate_size", intermediateSize)
      .field("num_hidden_layers", numHiddenLayers)
      .field("num_attention_heads", numAttentionHeads)
      .field("num_key_value_heads", numKeyValueHeads)
      .field("rms_norm_eps", rmsNormEps)
      .field("vocab_size", vocabSize)
      .field("tie_word_embeddings", tieWordEmbeddings)
      .field("max_position_embeddings", maxPositionEmbeddings)
      .field("rope_theta", ropeTheta)
      .field("rope_traditional", ropeTraditional)
      .field("rope_scaling", ropeScaling);
}

void ApertusConfiguration::checkBuildable() const {
  checkAttentionShape(hiddenSize, numHiddenLayers, numAttentionHeads, numKeyValueHeads, std::nullopt, vocabSize);
  requirePositive("intermediate_size", intermediateSize);
  requireEven("hidden_size", hiddenSize / numAttentionHeads);
  requirePositive("rms_norm_eps", rmsNormEps);
}

XIELU::XIELU()
    : alphaP(this, "alpha_p", nd::full({1}, 0.55)),
      alphaN(this, "alpha_n", nd::full({1}, 0.55)),
      beta(this, "beta", nd::scalar(0.5, nd::Dtype::float32)),
      eps(this, "eps", nd::scalar(-0.000001, nd::Dtype::float32)) {}

Array XIELU::operator()(const Array& x) const {
  const Array positiveAlpha = nd::softplus(*alphaP);
  const Array negativeAlpha = *beta + nd::softplus(*alphaN);
  const Array positive = positiveAlpha * x * x + *beta * x;
  const Array negative = negativeAlpha * (nd::exp(nd::minimum(x, *eps)) - Array(1.0f)) - negativeAlpha * x + *beta * x;
  return nd::where(x > Array(0.0f), positive, negative).astype(x.dtype());
}

ApertusMLP::ApertusMLP(std::int64_t hiddenSize, std::int64_t intermediateSize)
    : up(this, "up_proj",
         std::make_shared<nd::nn::Linear>(static_cast<int>(hiddenSize), static_cast<int>(intermediateSize), false)),
      down(this, "down_proj",
           std::make_shared<nd::nn::Linear>(static_cast<int>(intermediateSize), static_cast<int>(hiddenSize), false)),
      act(this, "act_fn", std::make_shared<XIELU>()) {}

Array ApertusMLP::operator()(const Array& x) const { return (*down)((*act)((*up)(x))); }

namespace {

PreNormShape shapeOf(const ApertusConfiguration& c) {
  const std::int64_t headDim = c.hiddenSize / c.numAttentionHeads;
  return {.vocabularySize = c.vocabSize,
          .hiddenSize = c.hiddenSize,
          .layers = c.numHiddenLayers,
          .heads = c.numAttentionHeads,
          .kvHeads = c.numKeyValueHeads,
          .headDim = headDim,
          .intermediateSize = c.intermediateSize,
          .normEps = c.rmsNormEps,
          .rope = [&c, headDim](std::int64_t) -> std::optional<zizezuderar::RotaryLayer> {
            return zizezuderar::initializeRope(static_cast<int>(headDim), c.ropeTheta, c.ropeTraditional,
                                               c.ropeScaling, c.maxPositionEmbeddings);
          },
          .attention =
              [&c](AttentionSettings& settings, std::int64_t) {
                settings.queryKeyNorm = QueryKeyNorm::perHeadBeforeRotation;
                settings.queryKeyNormEps = c.rmsNormEps;
              },
          .feedForward = [&c](std::int64_t) -> std::shared_ptr<FeedForwardLayer> {
            return std::make_shared<ApertusMLP>(c.hiddenSize, c.intermediateSize);
          },
          .blockKeys = {.inputNorm = "attention_layernorm", .postAttentionNorm = "feedforward_layernorm"}};
}

}  // namespace

ApertusModel::ApertusModel(const ApertusConfiguration& configuration)
    : DenseModel(buildPreNormInner(shapeOf(configuration)),
                 preNormModelSettings(shapeOf(configuration), configuration.tieWordEmbeddings)),
      configuration_(configuration) {}

std::shared_ptr<const zizezuderar::MessageGenerator> ApertusModel::messageGenerator(
    const zizezuderar::Tokenizer& tokenizer) const {
  return probeSystemMessageGenerator(tokenizer, typeName(), probeLogged_);
}

}  // namespace textlm::dense
