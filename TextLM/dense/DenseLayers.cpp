#include "TextLM/dense/DenseLayers.h"

#include <stdexcept>

#include "ZIZEZUderar/attention/AttentionWithCache.h"
#include "ZIZEZUderar/cache/AttentionMask.h"
#include "ZIZEZUderar/rope/RotaryPosition.h"
#include "array/Fast.h"
#include "array/Ops.h"

namespace textlm::dense {

using nd::Array;
using zizezuderar::KVCache;

Array splitHeads(const Array& x, std::int64_t heads) {
  return x.reshape({x.dim(0), x.dim(1), heads, -1}).transpose({0, 2, 1, 3});
}

Array mergeHeads(const Array& x) { return x.transpose({0, 2, 1, 3}).reshape({x.dim(0), x.dim(2), -1}); }

Array rotate(const zizezuderar::RotaryLayer& rope, const Array& x, const KVCache* cache) {
  return zizezuderar::applyRotaryPosition(rope, x, cache);
}

Array WeightlessRMSNorm::operator()(const Array& x) const { return nd::fast::rmsNorm(x, std::nullopt, eps_); }

Array normalize(const nd::nn::Module& norm, const Array& x) {
  if (const auto* rms = dynamic_cast<const nd::nn::RMSNorm*>(&norm)) return (*rms)(x);
  if (const auto* plain = dynamic_cast<const WeightlessRMSNorm*>(&norm)) return (*plain)(x);
  if (const auto* layer = dynamic_cast<const nd::nn::LayerNorm*>(&norm)) return (*layer)(x);
  throw std::logic_error("a " + norm.typeName() + " is not a normalisation layer");
}

Array activate(Activation activation, const Array& x) {
  switch (activation) {
    case Activation::silu:
      return nd::silu(x);
    case Activation::gelu:
      return nd::gelu(x);
    case Activation::geluApproximate:
      return nd::geluApproximate(x);
    case Activation::relu:
      return nd::relu(x);
    case Activation::reluSquared:
      return nd::square(nd::relu(x));
  }
  throw std::logic_error("unknown activation");
}

std::shared_ptr<nd::nn::Module> rmsNorm(std::int64_t dims, float eps) {
  return std::make_shared<nd::nn::RMSNorm>(static_cast<int>(dims), eps);
}

namespace {

std::shared_ptr<nd::nn::Linear> linear(std::int64_t in, std::int64_t out, bool bias) {
  return std::make_shared<nd::nn::Linear>(static_cast<int>(in), static_cast<int>(out), bias);
}

/// The query or key norm of an attention layer with `heads` heads, if any.
std::shared_ptr<nd::nn::Module> queryKeyNorm(const AttentionSettings& settings, std::int64_t heads) {
  if (settings.queryKeyNorm == QueryKeyNorm::none) return nullptr;
  if (settings.queryKeyNormWeightless) return std::make_shared<WeightlessRMSNorm>(settings.queryKeyNormEps);
  const std::int64_t width =
      settings.queryKeyNorm == QueryKeyNorm::wholeProjection ? heads * settings.headDim : settings.headDim;
  return std::make_shared<nd::nn::RMSNorm>(static_cast<int>(width), settings.queryKeyNormEps);
}

}  // namespace

DenseAttention::DenseAttention(const AttentionSettings& settings)
    : wo(this, settings.outputKey, linear(settings.heads * settings.headDim, settings.hiddenSize, settings.outputBias)),
      queryNorm(this, settings.queryNormKey, queryKeyNorm(settings, settings.heads)),
      keyNorm(this, settings.keyNormKey, queryKeyNorm(settings, settings.kvHeads)),
      settings_(settings) {
  const std::int64_t queryWidth = settings.heads * settings.headDim;
  const std::int64_t keyWidth = settings.kvHeads * settings.headDim;
  if (settings.inputNormKey) {
    inputNorm.emplace(this, *settings.inputNormKey,
                      std::make_shared<nd::nn::RMSNorm>(static_cast<int>(settings.hiddenSize), settings.inputNormEps));
  }
  if (settings.fusedKey) {
    wqkv.emplace(this, *settings.fusedKey,
                 linear(settings.hiddenSize, queryWidth + 2 * keyWidth, settings.projectionBias));
  } else {
    wq.emplace(this, settings.queryKey, linear(settings.hiddenSize, queryWidth, settings.projectionBias));
    wk.emplace(this, settings.keyKey, linear(settings.hiddenSize, keyWidth, settings.projectionBias));
    wv.emplace(this, settings.valueKey, linear(settings.hiddenSize, keyWidth, settings.projectionBias));
  }
}

Array DenseAttention::normalized(const nd::nn::ModuleSlot<nd::nn::Module>& norm, const Array& x,
                                 QueryKeyNorm at) const {
  return settings_.queryKeyNorm == at ? normalize(*norm, x) : x;
}

Array DenseAttention::operator()(const Array& input, const nd::fast::MaskMode& mask, KVCache* cache) const {
  const Array x = inputNorm ? (**inputNorm)(input) : input;
  const std::int64_t batch = x.dim(0);
  const std::int64_t length = x.dim(1);
  const auto heads = [&](const Array& projected, std::int64_t count) {
    return projected.reshape({batch, length, count, settings_.headDim});
  };
  const auto split = [&](const Array& projected, std::int64_t count, const nd::nn::ModuleSlot<nd::nn::Module>& norm) {
    const Array whole = normalized(norm, projected, QueryKeyNorm::wholeProjection);
    return normalized(norm, heads(whole, count), QueryKeyNorm::perHeadBeforeRotation).transpose({0, 2, 1, 3});
  };
  Array projectedQueries, projectedKeys, projectedValues;
  if (wqkv) {
    const std::int64_t queryWidth = settings_.heads * settings_.headDim;
    const std::int64_t keyWidth = settings_.kvHeads * settings_.headDim;
    const auto parts = nd::split((**wqkv)(x), {queryWidth, queryWidth + keyWidth}, -1);
    projectedQueries = parts[0];
    projectedKeys = parts[1];
    projectedValues = parts[2];
  } else {
    projectedQueries = (**wq)(x);
    projectedKeys = (**wk)(x);
    projectedValues = (**wv)(x);
  }
  Array queries = split(projectedQueries, settings_.heads, queryNorm);
  Array keys = split(projectedKeys, settings_.kvHeads, keyNorm);
  Array values = heads(projectedValues, settings_.kvHeads).transpose({0, 2, 1, 3});
  if (settings_.rope) {
    queries = rotate(*settings_.rope, queries, cache);
    keys = rotate(*settings_.rope, keys, cache);
  }
  queries = normalized(queryNorm, queries, QueryKeyNorm::perHeadAfterRotation);
  if (settings_.queryPositionScale) {
    const std::int64_t start = cache ? cache->offset() : 0;
    const auto [beta, originalMax] = *settings_.queryPositionScale;
    queries = queries * queryPositionScale(start, start + length, beta, originalMax).astype(queries.dtype());
  }
  keys = normalized(keyNorm, keys, QueryKeyNorm::perHeadAfterRotation);
  if (settings_.queriesInFloat32) {
    const Array output = zizezuderar::attentionWithCacheUpdate(queries.astype(nd::Dtype::float32), keys, values, cache,
                                                               settings_.scale, mask);
    return (*wo)(mergeHeads(output.astype(values.dtype())));
  }
  const Array output = zizezuderar::attentionWithCacheUpdate(queries, keys, values, cache, settings_.scale, mask);
  return (*wo)(mergeHeads(output));
}

GatedMLP::GatedMLP(const GatedSettings& settings)
    : down(this, settings.downKey, linear(settings.intermediateSize, settings.hiddenSize, settings.bias)),
      activation_(settings.activation) {
  if (settings.inputNormKey) {
    inputNorm.emplace(this, *settings.inputNormKey,
                      std::make_shared<nd::nn::RMSNorm>(static_cast<int>(settings.hiddenSize), settings.inputNormEps));
  }
  if (settings.fusedKey) {
    gateUp.emplace(this, *settings.fusedKey, linear(settings.hiddenSize, 2 * settings.intermediateSize, settings.bias));
  } else {
    gate.emplace(this, settings.gateKey, linear(settings.hiddenSize, settings.intermediateSize, settings.bias));
    up.emplace(this, settings.upKey, linear(settings.hiddenSize, settings.intermediateSize, settings.bias));
  }
}

Array GatedMLP::operator()(const Array& input) const {
  const Array x = inputNorm ? (**inputNorm)(input) : input;
  if (gateUp) {
    const auto halves = nd::split((**gateUp)(x), 2, -1);
    return (*down)(activate(activation_, halves[0]) * halves[1]);
  }
  return (*down)(activate(activation_, (**gate)(x)) * (**up)(x));
}

PlainMLP::PlainMLP(const PlainMLPSettings& settings)
    : in(this, settings.inKey, linear(settings.hiddenSize, settings.intermediateSize, settings.bias)),
      out(this, settings.outKey, linear(settings.intermediateSize, settings.hiddenSize, settings.bias)),
      activation_(settings.activation) {}

Array PlainMLP::operator()(const Array& x) const { return (*out)(activate(activation_, (*in)(x))); }

PreNormBlock::PreNormBlock(std::shared_ptr<AttentionLayer> attention, std::shared_ptr<FeedForwardLayer> mlp,
                           std::shared_ptr<nd::nn::Module> inputNorm,
                           std::shared_ptr<nd::nn::Module> postAttentionNorm, const BlockKeys& keys,
                           std::optional<float> residualScale)
    : attention(this, keys.attention, std::move(attention)),
      mlp(this, keys.mlp, std::move(mlp)),
      inputNorm(this, keys.inputNorm, std::move(inputNorm)),
      postAttentionNorm(this, keys.postAttentionNorm, std::move(postAttentionNorm)),
      residualScale_(residualScale) {}

Array PreNormBlock::operator()(const Array& x, const nd::fast::MaskMode& mask, KVCache* cache) const {
  const auto scaled = [&](const Array& r) { return residualScale_ ? r * Array(*residualScale_) : r; };
  const Array h = x + scaled((*attention)(normalize(*inputNorm, x), mask, cache));
  return h + scaled((*mlp)(normalize(*postAttentionNorm, h)));
}

Array queryPositionScale(std::int64_t start, std::int64_t stop, float beta, std::int64_t originalMaxPositions) {
  const Array positions = nd::arange(static_cast<double>(start), static_cast<double>(stop), 1, nd::Dtype::int32)
                              .astype(nd::Dtype::float32);
  const Array periods = nd::floor(positions / Array(static_cast<float>(originalMaxPositions)));
  const Array scale = Array(1.0f) + Array(beta) * nd::log(Array(1.0f) + periods);
  return scale.reshape({stop - start, 1});
}

ParallelBlock::ParallelBlock(std::shared_ptr<AttentionLayer> attention, std::shared_ptr<FeedForwardLayer> mlp,
                             std::shared_ptr<nd::nn::Module> inputNorm, const BlockKeys& keys)
    : attention(this, keys.attention, std::move(attention)),
      mlp(this, keys.mlp, std::move(mlp)),
      inputNorm(this, keys.inputNorm, std::move(inputNorm)) {}

Array ParallelBlock::operator()(const Array& x, const nd::fast::MaskMode& mask, KVCache* cache) const {
  const Array h = normalize(*inputNorm, x);
  return (*attention)(h, mask, cache) + (*mlp)(h) + x;
}

NormedBlock::NormedBlock(std::shared_ptr<AttentionLayer> attention, std::shared_ptr<FeedForwardLayer> mlp,
                         const NormKeys& norms, const std::function<std::shared_ptr<nd::nn::Module>()>& makeNorm,
                         const BlockKeys& keys)
    : attention(this, keys.attention, std::move(attention)), mlp(this, keys.mlp, std::move(mlp)) {
  const auto declare = [&](std::optional<nd::nn::ModuleSlot<nd::nn::Module>>& slot,
                           const std::optional<std::string>& key) {
    if (key) slot.emplace(this, *key, makeNorm());
  };
  declare(beforeAttention, norms.beforeAttention);
  declare(beforeFeedForward, norms.beforeFeedForward);
  declare(afterAttention, norms.afterAttention);
  declare(afterFeedForward, norms.afterFeedForward);
}

Array NormedBlock::operator()(const Array& x, const nd::fast::MaskMode& mask, KVCache* cache) const {
  const auto apply = [](const std::optional<nd::nn::ModuleSlot<nd::nn::Module>>& norm, const Array& value) {
    return norm ? normalize(**norm, value) : value;
  };
  const Array h = x + apply(afterAttention, (*attention)(apply(beforeAttention, x), mask, cache));
  return h + apply(afterFeedForward, (*mlp)(apply(beforeFeedForward, h)));
}

DenseInner::DenseInner(std::shared_ptr<nd::nn::Embedding> embedding, std::vector<std::shared_ptr<DecoderBlock>> layers,
                       std::shared_ptr<nd::nn::Module> norm, const InnerKeys& keys,
                       std::optional<float> embeddingScale, std::optional<SlidingWindowLayout> slidingLayout,
                       std::shared_ptr<nd::nn::Module> embeddingNorm)
    : embedTokens(this, keys.embedding, std::move(embedding)),
      layers(this, keys.layers, std::move(layers)),
      norm(this, keys.norm, std::move(norm)),
      embeddingScale_(embeddingScale),
      slidingLayout_(std::move(slidingLayout)),
      embeddingNorm_(std::move(embeddingNorm)) {}

Array DenseInner::operator()(const Array& ids, zizezuderar::KVCacheArray* cache) const {
  if (cache && !cache->empty() && cache->size() < layers.size()) {
    throw std::invalid_argument("the cache list has " + std::to_string(cache->size()) + " entries for " +
                                std::to_string(layers.size()) + " blocks");
  }
  Array h = (*embedTokens)(ids);
  if (embeddingScale_) h = h * Array(*embeddingScale_);
  if (embeddingNorm_) h = normalize(*embeddingNorm_, h);
  const bool cached = cache && !cache->empty();
  const auto entry = [&](std::size_t i) -> KVCache* { return cached ? (*cache)[i].get() : nullptr; };
  if (!slidingLayout_) {
    const nd::fast::MaskMode mask = zizezuderar::createAttentionMask(h, cached ? cache : nullptr, false);
    for (std::size_t i = 0; i < layers.size(); ++i) h = layers[i](h, mask, entry(i));
    return normalize(*norm, h);
  }
  const std::vector<bool>& sliding = slidingLayout_->sliding;
  const auto first = [&](bool kind) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < layers.size(); ++i) {
      if (sliding[i] == kind) return i;
    }
    return std::nullopt;
  };
  const std::optional<std::size_t> firstFull = first(false);
  const std::optional<std::size_t> firstSliding = first(true);
  const nd::fast::MaskMode fullMask =
      zizezuderar::createAttentionMask(h, entry(firstFull.value_or(0)), std::nullopt, false);
  const nd::fast::MaskMode slidingMask =
      firstSliding ? zizezuderar::createAttentionMask(h, entry(*firstSliding), slidingLayout_->window, false)
                   : fullMask;
  for (std::size_t i = 0; i < layers.size(); ++i) h = layers[i](h, sliding[i] ? slidingMask : fullMask, entry(i));
  return normalize(*norm, h);
}

}  // namespace textlm::dense
