#include "TextLM/dense/BaichuanM1.h"

#include <algorithm>
#include <cmath>

#include "TextLM/dense/DenseConfiguration.h"
#include "ZIZEZUderar/attention/AttentionWithCache.h"
#include "ZIZEZUderar/cache/ArraysCache.h"
#include "ZIZEZUderar/cache/CacheList.h"
#include "ZIZEZUderar/cacheplan/CacheFactories.h"
#include "ZIZEZUderar/config/ModelFactoryError.h"
#include "array/Ops.h"
#include "array/nn/RoPE.h"

namespace textlm::dense {

using nd::Array;

BaichuanM1Configuration BaichuanM1Configuration::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  BaichuanM1Configuration c;
  c.vocabularySize = object.required<std::int64_t>("vocab_size");
  c.hiddenSize = object.required<std::int64_t>("hidden_size");
  c.intermediateSize = object.required<std::int64_t>("intermediate_size");
  c.hiddenLayers = object.required<std::int64_t>("num_hidden_layers");
  c.attentionHeads = object.required<std::int64_t>("num_attention_heads");
  c.kvHeads = object.required<std::int64_t>("num_key_value_heads");
  c.ropeTheta = object.required<float>("rope_theta");
  c.slidingWindow = object.required<std::int64_t>("sliding_window");
  c.slidingWindowLayers = object.required<std::vector<std::int64_t>>("sliding_window_layers");
  c.convWindow = object.required<std::int64_t>("conv_window");
  c.rmsNormEps = object.required<float>("rms_norm_eps");
  c.swaAttentionHeads = object.optional<std::int64_t>("num_swa_attention_heads");
  c.swaKvHeads = object.optional<std::int64_t>("num_swa_key_value_heads");
  c.tieWordEmbeddings = object.required<bool>("tie_word_embeddings");
  return c;
}

void BaichuanM1Configuration::encode(platform::json::Encoder& out) const {
  out.object()
      .field("vocab_size", vocabularySize)
      .field("hidden_size", hiddenSize)
      .field("intermediate_size", intermediateSize)
      .field("num_hidden_layers", hiddenLayers)
      .field("num_attention_heads", attentionHeads)
      .field("num_key_value_heads", kvHeads)
      .field("rope_theta", ropeTheta)
      .field("sliding_window", slidingWindow)
      .field("sliding_window_layers", slidingWindowLayers)
      .field("conv_window", convWindow)
      .field("rms_norm_eps", rmsNormEps)
      .field("num_swa_attention_heads", swaAttentionHeads)
      .field("num_swa_key_value_heads", swaKvHeads)
      .field("tie_word_embeddings", tieWordEmbeddings);
}

bool BaichuanM1Configuration::isSlidingWindowLayer(std::int64_t layer) const {
  return std::find(slidingWindowLayers.begin(), slidingWindowLayers.end(), layer) != slidingWindowLayers.end();
}

void BaichuanM1Configuration::checkBuildable() const {
  checkAttentionShape(hiddenSize, hiddenLayers, attentionHeads, kvHeads, std::nullopt, vocabularySize);
  if (swaAttentionHeads || swaKvHeads) {
    checkAttentionShape(hiddenSize, hiddenLayers, swaAttentionHeads.value_or(attentionHeads),
                        swaKvHeads.value_or(kvHeads), std::nullopt, vocabularySize,
                        {.heads = "num_swa_attention_heads", .kvHeads = "num_swa_key_value_heads"});
    requireEven("num_swa_attention_heads", hiddenSize / swaAttentionHeads.value_or(attentionHeads));
  }
  requirePositive("intermediate_size", intermediateSize);
  requireEven("hidden_size", hiddenSize / attentionHeads);
  requirePositive("rms_norm_eps", rmsNormEps);
  requirePositive("sliding_window", slidingWindow);
  if (convWindow < 2) {
    throw zizezuderar::ModelFactoryError::invalidSetting("conv_window", "must be at least 2",
                                                         static_cast<double>(convWindow));
  }
}

Array customConvolution(const Array& x, const Array& filter, const std::optional<Array>& state) {
  const std::int64_t heads = x.dim(1);
  const Array taps = filter.reshape({1, heads, -1, 1, 1}).astype(x.dtype());
  const Array first = nd::sliceAxis(taps, 2, 0, 1).squeeze(2);
  const Array second = nd::sliceAxis(taps, 2, 1, 2).squeeze(2);
  const Array previous = state ? *state : nd::zeros({x.dim(0), heads, 1, x.dim(3)}, x.dtype());
  const std::int64_t length = x.dim(2);
  const Array shifted =
      length < 2 ? previous : nd::concatenate({previous, nd::sliceAxis(x, 2, 0, length - 1)}, 2);
  return shifted * first + x * second;
}

namespace {

std::int64_t layerHeads(const BaichuanM1Configuration& c, std::int64_t layer) {
  return c.isSlidingWindowLayer(layer) ? c.swaAttentionHeads.value_or(c.attentionHeads) : c.attentionHeads;
}

std::int64_t layerKvHeads(const BaichuanM1Configuration& c, std::int64_t layer) {
  return c.isSlidingWindowLayer(layer) ? c.swaKvHeads.value_or(c.kvHeads) : c.kvHeads;
}

}  // namespace

BaichuanM1Attention::BaichuanM1Attention(const BaichuanM1Configuration& c, std::int64_t layer)
    : wPack(this, "W_pack",
            std::make_shared<nd::nn::Linear>(
                static_cast<int>(c.hiddenSize),
                static_cast<int>(c.hiddenSize + 2 * layerKvHeads(c, layer) * (c.hiddenSize / layerHeads(c, layer))),
                false)),
      oProj(this, "o_proj",
            std::make_shared<nd::nn::Linear>(
                static_cast<int>(layerHeads(c, layer) * (c.hiddenSize / layerHeads(c, layer))),
                static_cast<int>(c.hiddenSize), false)),
      convK(this, "conv_k", nd::zeros({1, 1, layerKvHeads(c, layer), 1, c.convWindow})),
      convV(this, "conv_v", nd::zeros({1, 1, layerKvHeads(c, layer), 1, c.convWindow})),
      heads_(layerHeads(c, layer)),
      kvHeads_(layerKvHeads(c, layer)),
      headDim_(c.hiddenSize / heads_),
      hiddenSize_(c.hiddenSize),
      scale_(1.0f / std::sqrt(static_cast<float>(headDim_))),
      rope_(std::make_shared<nd::nn::RoPE>(static_cast<int>(headDim_), false, c.ropeTheta, 1.0f)) {}

Array BaichuanM1Attention::operator()(const Array& x, const nd::fast::MaskMode& mask,
                                      zizezuderar::KVCache* cache) const {
  const std::int64_t batch = x.dim(0);
  const std::int64_t length = x.dim(1);
  const std::int64_t keyWidth = kvHeads_ * headDim_;
  const auto parts = nd::split((*wPack)(x), {hiddenSize_, hiddenSize_ + keyWidth}, -1);
  const auto heads = [&](const Array& part, std::int64_t count) {
    return part.reshape({batch, length, count, headDim_}).transpose({0, 2, 1, 3});
  };
  const Array queries = heads(parts[0], heads_);
  const Array keys = heads(parts[1], kvHeads_);
  const Array values = heads(parts[2], kvHeads_);

  auto* list = dynamic_cast<zizezuderar::CacheList*>(cache);
  zizezuderar::MambaCache* states = list ? dynamic_cast<zizezuderar::MambaCache*>((*list)[0].get()) : nullptr;
  zizezuderar::KVCache* kvCache = list ? (*list)[1].get() : nullptr;
  const auto state = [&](std::int64_t slot) { return states ? (*states)[slot] : std::optional<Array>(); };

  const Array convolvedKeys = customConvolution(keys, *convK, state(0));
  const Array convolvedValues = customConvolution(values, *convV, state(1));
  const Array rotatedQueries = rotate(rope_, queries, kvCache);
  const Array rotatedKeys = rotate(rope_, convolvedKeys, kvCache);
  const Array output =
      zizezuderar::attentionWithCacheUpdate(rotatedQueries, rotatedKeys, convolvedValues, kvCache, scale_, mask);
  if (states && length >= 1) {
    states->setSlot(0, nd::copy(nd::sliceAxis(keys, 2, length - 1, length)));
    states->setSlot(1, nd::copy(nd::sliceAxis(values, 2, length - 1, length)));
  }
  return (*oProj)(mergeHeads(output));
}

namespace {

std::shared_ptr<DenseInner> buildInner(const BaichuanM1Configuration& c) {
  std::vector<std::shared_ptr<DecoderBlock>> blocks;
  for (std::int64_t i = 0; i < c.hiddenLayers; ++i) {
    blocks.push_back(std::make_shared<PreNormBlock>(
        std::make_shared<BaichuanM1Attention>(c, i),
        std::make_shared<GatedMLP>(GatedSettings{.hiddenSize = c.hiddenSize, .intermediateSize = c.intermediateSize}),
        rmsNorm(c.hiddenSize, c.rmsNormEps), rmsNorm(c.hiddenSize, c.rmsNormEps)));
  }
  return std::make_shared<DenseInner>(
      std::make_shared<nd::nn::Embedding>(static_cast<int>(c.vocabularySize), static_cast<int>(c.hiddenSize)),
      std::move(blocks), rmsNorm(c.hiddenSize, c.rmsNormEps));
}

DenseModelSettings settingsOf(const BaichuanM1Configuration& c) {
  return {.vocabularySize = c.vocabularySize,
          .kvHeads = std::vector<std::int64_t>(static_cast<std::size_t>(c.hiddenLayers), c.kvHeads),
          .tieWordEmbeddings = c.tieWordEmbeddings,
          .hiddenSize = c.hiddenSize};
}

}  // namespace

BaichuanM1Model::BaichuanM1Model(const BaichuanM1Configuration& configuration)
    : DenseModel(buildInner(configuration), settingsOf(configuration)), configuration_(configuration) {}

zizezuderar::KVCacheArray BaichuanM1Model::newCache(const zizezuderar::GenerateParameters* parameters) {
  zizezuderar::KVCacheArray caches;
  for (std::int64_t i = 0; i < configuration_.hiddenLayers; ++i) {
    auto attention = configuration_.isSlidingWindowLayer(i)
                         ? zizezuderar::makeSlidingWindowKVCache(parameters, configuration_.slidingWindow)
                         : zizezuderar::makeAttentionKVCache(parameters);
    caches.push_back(std::make_shared<zizezuderar::CacheList>(
        zizezuderar::KVCacheArray{std::make_shared<zizezuderar::MambaCache>(), std::move(attention)}));
  }
  return caches;
}

zizezuderar::WeightDictionary BaichuanM1Model::sanitize(const zizezuderar::WeightDictionary& weights) {
  zizezuderar::WeightDictionary normalized = weights;
  const auto head = normalized.find("lm_head.weight");
  if (head != normalized.end() && !normalized.contains("lm_head.scales")) {
    const Array rows = head->second.astype(nd::Dtype::float32);
    const Array norms = nd::sqrt(nd::sum(nd::square(rows), {-1}, true));
    head->second = rows / (norms + Array(1e-7f));
  }
  return DenseModel::sanitize(normalized);
}

}  // namespace textlm::dense
