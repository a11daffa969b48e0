#include "TextLM/dense/InternLM2.h"

#include <cmath>

#include "TextLM/dense/DenseConfiguration.h"
#include "ZIZEZUderar/attention/AttentionWithCache.h"
#include "ZIZEZUderar/config/ModelFactoryError.h"
#include "array/Fast.h"
#include "array/Ops.h"

namespace textlm::dense {

using nd::Array;

InternLM2Configuration InternLM2Configuration::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  InternLM2Configuration c;
  c.hiddenSize = object.required<std::int64_t>("hidden_size");
  c.hiddenLayers = object.required<std::int64_t>("num_hidden_layers");
  c.intermediateSize = object.required<std::int64_t>("intermediate_size");
  c.attentionHeads = object.required<std::int64_t>("num_attention_heads");
  c.rmsNormEps = object.required<float>("rms_norm_eps");
  c.vocabularySize = object.required<std::int64_t>("vocab_size");
  c.kvHeads = object.optional<std::int64_t>("num_key_value_heads").value_or(c.attentionHeads);
  c.maxPositionEmbeddings = object.required<std::int64_t>("max_position_embeddings");
  c.ropeTheta = object.optional<float>("rope_theta").value_or(10000.0f);
  c.ropeTraditional = object.optional<bool>("rope_traditional").value_or(false);
  c.ropeScaling = object.optional<zizezuderar::LooseDictionary>("rope_scaling");
  c.tieWordEmbeddings = object.optional<bool>("tie_word_embeddings").value_or(false);
  c.bias = object.optional<bool>("bias").value_or(true);
  if (c.ropeScaling) {
    const platform::json::Decoder at = object.member("rope_scaling");
    if (!c.ropeScaling->contains("factor") || !c.ropeScaling->contains("type")) {
      at.failCorrupted("rope_scaling must contain keys [\"factor\", \"type\"]");
    }
    const auto type = c.ropeScaling->at("type").stringValue();
    if (type != "linear" && type != "dynamic") {
      at.failCorrupted("rope_scaling 'type' currently only supports 'linear' or 'dynamic'");
    }
  }
  return c;
}

void InternLM2Configuration::encode(platform::json::Encoder& out) const {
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
      .field("rope_traditional", ropeTraditional)
      .field("rope_scaling", ropeScaling)
      .field("tie_word_embeddings", tieWordEmbeddings)
      .field("bias", bias);
}

void InternLM2Configuration::checkBuildable() const {
  checkAttentionShape(hiddenSize, hiddenLayers, attentionHeads, kvHeads, std::nullopt, vocabularySize);
  requirePositive("intermediate_size", intermediateSize);
  requireEven("hidden_size", hiddenSize / attentionHeads);
  requirePositive("rms_norm_eps", rmsNormEps);
  requirePositive("max_position_embeddings", maxPositionEmbeddings);
  if (ropeScaling && ropeScaling->at("type").stringValue() == "linear") {
    const auto factor = ropeScaling->at("factor").asFloat();
    if (!factor) throw zizezuderar::ModelFactoryError::invalidConfiguration("ropeScaling.factor must be a float");
    requirePositive("rope_scaling.factor", *factor);
  }
}

float InternLM2Configuration::positionScale() const {
  if (!ropeScaling || ropeScaling->at("type").stringValue() != "linear") return 1.0f;
  return 1.0f / *ropeScaling->at("factor").asFloat();
}

Internlm2DynamicNTKScalingRoPE::Internlm2DynamicNTKScalingRoPE(int dims, std::int64_t maxPositionEmbeddings,
                                                               bool traditional, float base, float scale)
    : dims_(dims),
      maxPositionEmbeddings_(maxPositionEmbeddings),
      traditional_(traditional),
      originalBase_(base),
      scale_(scale) {}

float Internlm2DynamicNTKScalingRoPE::base(std::int64_t end) const {
  if (end <= maxPositionEmbeddings_) return originalBase_;
  const float growth =
      scale_ * static_cast<float>(end) / static_cast<float>(maxPositionEmbeddings_) - (scale_ - 1.0f);
  return originalBase_ *
         std::pow(growth, static_cast<float>(dims_) / static_cast<float>(dims_ - 2));
}

Array Internlm2DynamicNTKScalingRoPE::operator()(const Array& x, std::int64_t offset) const {
  const std::int64_t end = offset + x.dim(-2);
  return nd::fast::rope(x, dims_, traditional_, base(end), scale_, offset);
}

Array Internlm2DynamicNTKScalingRoPE::operator()(const Array& x, const Array& offsets) const {
  const std::int64_t end = nd::max(offsets).item<std::int64_t>() + x.dim(-2);
  return nd::fast::rope(x, dims_, traditional_, base(end), scale_, offsets);
}

Internlm2Attention::Internlm2Attention(const InternLM2Configuration& c)
    : wqkv(this, "wqkv",
           std::make_shared<nd::nn::Linear>(static_cast<int>(c.hiddenSize),
                                            static_cast<int>((c.attentionHeads + 2 * c.kvHeads) *
                                                             (c.hiddenSize / c.attentionHeads)),
                                            c.bias)),
      wo(this, "wo",
         std::make_shared<nd::nn::Linear>(static_cast<int>(c.attentionHeads * (c.hiddenSize / c.attentionHeads)),
                                          static_cast<int>(c.hiddenSize), c.bias)),
      heads_(c.attentionHeads),
      kvHeads_(c.kvHeads),
      headDim_(c.hiddenSize / c.attentionHeads),
      scale_(1.0f / std::sqrt(static_cast<float>(c.hiddenSize / c.attentionHeads))),
      rope_(std::make_shared<Internlm2DynamicNTKScalingRoPE>(static_cast<int>(headDim_), c.maxPositionEmbeddings,
                                                             c.ropeTraditional, c.ropeTheta, c.positionScale())) {}

Array Internlm2Attention::operator()(const Array& x, const nd::fast::MaskMode& mask, zizezuderar::KVCache* cache) const {
  const std::int64_t batch = x.dim(0);
  const std::int64_t length = x.dim(1);
  const std::int64_t groups = heads_ / kvHeads_;
  // [B, L, kv heads, groups + 2, d]: per key-value head its query heads,
  // then its key, then its value.
  const Array grouped = (*wqkv)(x).reshape({batch, length, kvHeads_, groups + 2, headDim_});
  const auto heads = [&](const Array& part, std::int64_t count) {
    return part.reshape({batch, length, count, headDim_}).transpose({0, 2, 1, 3});
  };
  Array queries = heads(nd::sliceAxis(grouped, 3, 0, groups), heads_);
  Array keys = heads(nd::sliceAxis(grouped, 3, groups, groups + 1), kvHeads_);
  const Array values = heads(nd::sliceAxis(grouped, 3, groups + 1, groups + 2), kvHeads_);
  queries = rotate(rope_, queries, cache);
  keys = rotate(rope_, keys, cache);
  const Array output = zizezuderar::attentionWithCacheUpdate(queries, keys, values, cache, scale_, mask);
  return (*wo)(mergeHeads(output));
}

namespace {

std::shared_ptr<DenseInner> buildInner(const InternLM2Configuration& c) {
  std::vector<std::shared_ptr<DecoderBlock>> blocks;
  for (std::int64_t i = 0; i < c.hiddenLayers; ++i) {
    auto mlp = std::make_shared<GatedMLP>(GatedSettings{.hiddenSize = c.hiddenSize,
                                                        .intermediateSize = c.intermediateSize,
                                                        .gateKey = "w1",
                                                        .downKey = "w2",
                                                        .upKey = "w3"});
    blocks.push_back(std::make_shared<PreNormBlock>(
        std::make_shared<Internlm2Attention>(c), std::move(mlp), rmsNorm(c.hiddenSize, c.rmsNormEps),
        rmsNorm(c.hiddenSize, c.rmsNormEps),
        BlockKeys{.attention = "attention", .mlp = "feed_forward", .inputNorm = "attention_norm",
                  .postAttentionNorm = "ffn_norm"}));
  }
  return std::make_shared<DenseInner>(
      std::make_shared<nd::nn::Embedding>(static_cast<int>(c.vocabularySize), static_cast<int>(c.hiddenSize)),
      std::move(blocks), rmsNorm(c.hiddenSize, c.rmsNormEps), InnerKeys{.embedding = "tok_embeddings"});
}

DenseModelSettings settingsOf(const InternLM2Configuration& c) {
  return {.vocabularySize = c.vocabularySize,
          .kvHeads = std::vector<std::int64_t>(static_cast<std::size_t>(c.hiddenLayers), c.kvHeads),
          .tieWordEmbeddings = c.tieWordEmbeddings,
          .hiddenSize = c.hiddenSize,
          .headKey = "output"};
}

}  // namespace

InternLM2Model::InternLM2Model(const InternLM2Configuration& configuration)
    : DenseModel(buildInner(configuration), settingsOf(configuration)), configuration_(configuration) {}

zizezuderar::WeightDictionary InternLM2Model::sanitize(const zizezuderar::WeightDictionary& weights) {
  zizezuderar::WeightDictionary kept;
  for (const auto& [key, value] : weights) {
    if (key.find("attention.rope.inv_freq") != std::string::npos) continue;
    if (configuration_.tieWordEmbeddings && key.starts_with("output.")) continue;
    kept.emplace(key, value);
  }
  return kept;
}

}  // namespace textlm::dense
