#include "embedding_models/Qwen3/Qwen3Model.h"

#include <cmath>
#include <stdexcept>

#include "array/Fast.h"
#include "array/Ops.h"
#include "array/nn/Linear.h"
#include "array/nn/Normalization.h"
#include "array/nn/RoPE.h"
#include "embedding_models/ConfigurationChecks.h"
#include "embedding_models/DecoderBlocks.h"
#include "embedding_models/EmbedderError.h"

namespace embedding_models {

using nd::Array;
using nd::fast::MaskMode;
using nd::nn::Linear;
using nd::nn::ModuleSlot;
using nd::nn::RMSNorm;
using nd::nn::RoPE;

void Qwen3Configuration::encode(platform::json::Encoder& out) const {
  auto object = out.object();
  encodeDecoderSizes(object, *this)
      .field("head_dim", headDim)
      .field("rope_scaling", ropeScaling)
      .field("tie_word_embeddings", tieWordEmbeddings)
      .field("max_position_embeddings", maxPositionEmbeddings)
      .field("use_bidirectional_attention", useBidirectionalAttention)
      .field("num_labels", numLabels);
}

Qwen3Configuration Qwen3Configuration::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  Qwen3Configuration c;
  decodeDecoderSizes(object, c);
  c.headDim = object.required<int>("head_dim");
  c.ropeScaling = object.optional<std::map<std::string, StringOrNumber>>("rope_scaling");
  c.tieWordEmbeddings = object.optional<bool>("tie_word_embeddings").value_or(c.tieWordEmbeddings);
  c.maxPositionEmbeddings = object.optional<int>("max_position_embeddings").value_or(c.maxPositionEmbeddings);
  c.useBidirectionalAttention =
      object.optional<bool>("use_bidirectional_attention").value_or(c.useBidirectionalAttention);
  c.numLabels = object.optional<int>("num_labels");
  if (!c.numLabels) {
    if (auto labels = object.optional<std::map<std::string, std::string>>("id2label"))
      c.numLabels = static_cast<int>(labels->size());
  }
  return c;
}

namespace qwen3 {

class Attention : public nd::nn::Module {
 public:
  explicit Attention(const Qwen3Configuration& args)
      : args(args),
        scale(std::pow(static_cast<float>(args.headDim), -0.5f)),
        q_proj(this, "q_proj", std::make_shared<Linear>(args.hiddenSize, args.attentionHeads * args.headDim, false)),
        k_proj(this, "k_proj", std::make_shared<Linear>(args.hiddenSize, args.kvHeads * args.headDim, false)),
        v_proj(this, "v_proj", std::make_shared<Linear>(args.hiddenSize, args.kvHeads * args.headDim, false)),
        o_proj(this, "o_proj", std::make_shared<Linear>(args.attentionHeads * args.headDim, args.hiddenSize, false)),
        q_norm(this, "q_norm", std::make_shared<RMSNorm>(args.headDim, args.rmsNormEps)),
        k_norm(this, "k_norm", std::make_shared<RMSNorm>(args.headDim, args.rmsNormEps)),
        rope(args.headDim, false, args.ropeTheta, ropePositionScale(args.ropeScaling)) {}

  Array operator()(const Array& x, const MaskMode& mask) const {
    const std::int64_t b = x.dim(0), l = x.dim(1);
    Array queries =
        nd::transpose((*q_norm)(nd::reshape((*q_proj)(x), {b, l, args.attentionHeads, -1})), {0, 2, 1, 3});
    Array keys = nd::transpose((*k_norm)(nd::reshape((*k_proj)(x), {b, l, args.kvHeads, -1})), {0, 2, 1, 3});
    const Array values = nd::transpose(nd::reshape((*v_proj)(x), {b, l, args.kvHeads, -1}), {0, 2, 1, 3});
    queries = rope(queries, 0);
    keys = rope(keys, 0);
    const Array output = nd::fast::scaledDotProductAttention(queries, keys, values, scale, mask);
    return (*o_proj)(nd::reshape(nd::transpose(output, {0, 2, 1, 3}), {b, l, -1}));
  }

  Qwen3Configuration args;
  float scale;
  ModuleSlot<Linear> q_proj;
  ModuleSlot<Linear> k_proj;
  ModuleSlot<Linear> v_proj;
  ModuleSlot<Linear> o_proj;
  ModuleSlot<RMSNorm> q_norm;
  ModuleSlot<RMSNorm> k_norm;
  RoPE rope;
};

class Qwen3ModelInner : public DecoderStack<Qwen3Configuration, Attention> {
 public:
  using DecoderStack::DecoderStack;

  /// Every block gets the caller's mask.
  Array withMask(const Array& inputs, const Array& keyMask) const { return run(inputs, MaskMode::array(keyMask)); }
};

}  // namespace qwen3

namespace {
const Qwen3Configuration& checked(const Qwen3Configuration& c) {
  checkBuildableSizes(c.vocabularySize, c.hiddenLayers, c.attentionHeads);
  checkKeyValueHeads(c.attentionHeads, c.kvHeads);
  if (c.headDim < 1) throw ConfigurationError("head_dim must be at least 1");
  ropePositionScale(c.ropeScaling);
  return c;
}

WeightMap sanitized(WeightMap weights, bool keepLinear, bool toBfloat16) {
  WeightMap out;
  for (auto& [name, array] : weights) {
    if (isUnloadedDecoderWeight(name)) continue;
    const bool kept = name.starts_with("model.") || (keepLinear && name.starts_with("linear."));
    Array value = toBfloat16 && array.dtype() == nd::Dtype::float16 ? array.astype(nd::Dtype::bfloat16) : array;
    out.insert_or_assign(kept ? name : "model." + name, std::move(value));
  }
  return out;
}
}  // namespace

Qwen3Model::Qwen3Model(const Qwen3Configuration& configuration)
    : configuration_(checked(configuration)),
      kvHeads_(static_cast<std::size_t>(configuration.hiddenLayers), configuration.kvHeads),
      model(this, "model", std::make_shared<qwen3::Qwen3ModelInner>(configuration)) {}

EmbeddingModelOutput Qwen3Model::operator()(const Array& inputs, const std::optional<Array>&,
                                            const std::optional<Array>&, const std::optional<Array>& attentionMask) {
  if (!attentionMask) throw std::invalid_argument("Qwen3Model needs an attention mask");
  checkTokenIds(inputs, configuration_.vocabularySize);
  const Array h = model->causal(inputs);
  return {h, std::nullopt, normalizeEmbeddings(lastTokenPooling(h, *attentionMask))};
}

WeightMap Qwen3Model::sanitize(WeightMap weights) const { return sanitized(std::move(weights), false, false); }

Qwen3BidirectionalModel::Qwen3BidirectionalModel(const Qwen3Configuration& configuration, int labels)
    : configuration_(checked(configuration)),
      model(this, "model", std::make_shared<qwen3::Qwen3ModelInner>(configuration)),
      linear(this, "linear", std::make_shared<Linear>(configuration.hiddenSize, labels, false)) {}

EmbeddingModelOutput Qwen3BidirectionalModel::operator()(const Array& inputs, const std::optional<Array>&,
                                                         const std::optional<Array>&,
                                                         const std::optional<Array>& attentionMask) {
  checkTokenIds(inputs, configuration_.vocabularySize);
  const Array m = (attentionMask ? *attentionMask : nd::onesLike(inputs)).astype(nd::Dtype::bool_);
  const Array keyMask = nd::expandDims(nd::expandDims(m, 1), 1);
  const Array p = (*linear)(model->withMask(inputs, keyMask));
  return {p, std::nullopt, normalizeEmbeddings(meanPooling(p, m))};
}

WeightMap Qwen3BidirectionalModel::sanitize(WeightMap weights) const {
  return sanitized(std::move(weights), true, true);
}

}  // namespace embedding_models
