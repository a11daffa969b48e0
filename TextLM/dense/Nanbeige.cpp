#include "TextLM/dense/Nanbeige.h"

#include "TextLM/dense/PreNormDecoder.h"
#include "ZIZEZUderar/cache/AttentionMask.h"
#include "ZIZEZUderar/config/ModelFactoryError.h"
#include "ZIZEZUderar/generate/ReasoningConfig.h"
#include "ZIZEZUderar/rope/RoPEFactory.h"

namespace textlm::dense {

using nd::Array;

NanbeigeConfiguration NanbeigeConfiguration::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  NanbeigeConfiguration c;
  c.hiddenSize = object.required<std::int64_t>("hidden_size");
  c.hiddenLayers = object.required<std::int64_t>("num_hidden_layers");
  c.intermediateSize = object.required<std::int64_t>("intermediate_size");
  c.attentionHeads = object.required<std::int64_t>("num_attention_heads");
  c.rmsNormEps = object.required<float>("rms_norm_eps");
  c.vocabularySize = object.required<std::int64_t>("vocab_size");
  c.kvHeads = object.required<std::int64_t>("num_key_value_heads");
  c.headDim = object.optional<std::int64_t>("head_dim");
  c.maxPositionEmbeddings = object.optional<std::int64_t>("max_position_embeddings");
  c.ropeTheta = object.optional<float>("rope_theta").value_or(10000.0f);
  c.ropeScaling = object.optional<zizezuderar::LooseDictionary>("rope_scaling");
  c.attentionBias = object.optional<bool>("attention_bias").value_or(false);
  c.mlpBias = object.optional<bool>("mlp_bias").value_or(false);
  c.tieWordEmbeddings = object.optional<bool>("tie_word_embeddings").value_or(false);
  c.numLoops = object.optional<std::int64_t>("num_loops").value_or(1);
  c.loopLossWeights = object.optional<std::vector<float>>("loop_loss_weights");
  c.skipLoopFinalNorm = object.optional<bool>("skip_loop_final_norm").value_or(false);
  c.enableDoubleLoopSplit = object.optional<bool>("enable_double_loop_split").value_or(false);
  c.loopShareKV = object.optional<bool>("loop_share_kv").value_or(false);
  c.enableDepthAttention = object.optional<bool>("enable_depth_attention").value_or(false);
  return c;
}

void NanbeigeConfiguration::encode(platform::json::Encoder& out) const {
  out.object()
      .field("hidden_size", hiddenSize)
      .field("num_hidden_layers", hiddenLayers)
      .field("intermediate_size", intermediateSize)
      .field("num_attention_heads", attentionHeads)
      .field("rms_norm_eps", rmsNormEps)
      .field("vocab_size", vocabularySize)
      .field("num_key_value_heads", kvHeads)
      .field("head_dim", headDim)
      .field("max_position_embeddings", maxPositionEmbeddings)
      .field("rope_theta", ropeTheta)
      .field("rope_scaling", ropeScaling)
      .field("attention_bias", attentionBias)
      .field("mlp_bias", mlpBias)
      .field("tie_word_embeddings", tieWordEmbeddings)
      .field("num_loops", numLoops)
      .field("loop_loss_weights", loopLossWeights)
      .field("skip_loop_final_norm", skipLoopFinalNorm)
      .field("enable_double_loop_split", enableDoubleLoopSplit)
      .field("loop_share_kv", loopShareKV)
      .field("enable_depth_attention", enableDepthAttention);
}

void NanbeigeConfiguration::validateModelConfiguration() const {
  zizezuderar::validateRoPEConfiguration(ropeScaling, "NanbeigeConfiguration.rope_scaling");
  if (enableDoubleLoopSplit || loopShareKV || enableDepthAttention) {
    throw zizezuderar::ModelFactoryError::invalidConfiguration(
        "NanbeigeConfiguration: enable_double_loop_split, loop_share_kv, and enable_depth_attention are not yet "
        "supported.");
  }
}

void NanbeigeConfiguration::checkBuildable() const {
  validateModelConfiguration();
  checkAttentionShape(hiddenSize, hiddenLayers, attentionHeads, kvHeads, headDim, vocabularySize);
  requirePositive("intermediate_size", intermediateSize);
  requireEven(headDim ? "head_dim" : "hidden_size", resolvedHeadDim());
  requirePositive("rms_norm_eps", rmsNormEps);
  requireNonNegative("num_loops", passCount());
}

std::int64_t NanbeigeConfiguration::passCount() const {
  if (loopLossWeights && !loopLossWeights->empty()) return static_cast<std::int64_t>(loopLossWeights->size()) + 1;
  return numLoops;
}

NanbeigeModelInner::NanbeigeModelInner(std::shared_ptr<nd::nn::Embedding> embedding,
                                       std::vector<std::shared_ptr<DecoderBlock>> layers,
                                       std::shared_ptr<nd::nn::Module> norm, std::int64_t passes,
                                       bool skipLoopFinalNorm)
    : DenseInner(std::move(embedding), std::move(layers), std::move(norm)),
      passes_(passes),
      skipLoopFinalNorm_(skipLoopFinalNorm) {}

Array NanbeigeModelInner::operator()(const Array& ids, zizezuderar::KVCacheArray* cache) const {
  const bool cached = cache && !cache->empty();
  if (cached && static_cast<std::int64_t>(cache->size()) < cacheSlotCount()) {
    throw std::invalid_argument("the cache list has " + std::to_string(cache->size()) + " entries for " +
                                std::to_string(cacheSlotCount()) + " cache slots");
  }
  Array h = (*embedTokens)(ids);
  const nd::fast::MaskMode mask = zizezuderar::createAttentionMask(h, cached ? cache : nullptr, false);
  const std::size_t blocks = layers.size();
  for (std::int64_t pass = 0; pass < passes_; ++pass) {
    for (std::size_t j = 0; j < blocks; ++j) {
      h = layers[j](h, mask, cached ? (*cache)[static_cast<std::size_t>(pass) * blocks + j].get() : nullptr);
    }
    if (!skipLoopFinalNorm_) h = normalize(*norm, h);
  }
  return skipLoopFinalNorm_ ? normalize(*norm, h) : h;
}

namespace {

PreNormShape shapeOf(const NanbeigeConfiguration& c) {
  return {.vocabularySize = c.vocabularySize,
          .hiddenSize = c.hiddenSize,
          .layers = c.hiddenLayers,
          .heads = c.attentionHeads,
          .kvHeads = c.kvHeads,
          .headDim = c.resolvedHeadDim(),
          .intermediateSize = c.intermediateSize,
          .normEps = c.rmsNormEps,
          .projectionBias = c.attentionBias,
          .outputBias = c.attentionBias,
          .mlpBias = c.mlpBias,
          .rope = [&c](std::int64_t) -> std::optional<zizezuderar::RotaryLayer> {
            return zizezuderar::initializeRope(static_cast<int>(c.resolvedHeadDim()), c.ropeTheta, false,
                                               c.ropeScaling, c.maxPositionEmbeddings);
          }};
}

std::shared_ptr<DenseInner> buildInner(const NanbeigeConfiguration& c) {
  const PreNormShape shape = shapeOf(c);
  return std::make_shared<NanbeigeModelInner>(
      std::make_shared<nd::nn::Embedding>(static_cast<int>(c.vocabularySize), static_cast<int>(c.hiddenSize)),
      buildPreNormBlocks(shape), buildPreNormNorm(shape), c.passCount(), c.skipLoopFinalNorm);
}

DenseModelSettings settingsOf(const NanbeigeConfiguration& c) {
  DenseModelSettings settings = preNormModelSettings(shapeOf(c), c.tieWordEmbeddings);
  settings.kvHeads.assign(static_cast<std::size_t>(c.passCount() * c.hiddenLayers), c.kvHeads);
  return settings;
}

}  // namespace

NanbeigeModel::NanbeigeModel(const NanbeigeConfiguration& configuration)
    : DenseModel(buildInner(configuration), settingsOf(configuration)), configuration_(configuration) {}

std::shared_ptr<const zizezuderar::ReasoningConfig> NanbeigeModel::reasoningConfig() const {
  return std::make_shared<zizezuderar::ReasoningConfig>(zizezuderar::QwenReasoningProtocol::tagged());
}

}  // namespace textlm::dense
