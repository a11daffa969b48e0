#include "embedding_models/Qwen2/Qwen2Model.h"

#include <cmath>
#include <stdexcept>

#include "array/Fast.h"
#include "array/Ops.h"
#include "array/nn/Linear.h"
#include "array/nn/Normalization.h"
#include "array/nn/RoPE.h"
#include "embedding_models/ConfigurationChecks.h"
#include "embedding_models/DecoderBlocks.h"

namespace embedding_models {

using nd::Array;
using nd::nn::Linear;
using nd::nn::ModuleSlot;
using nd::nn::RMSNorm;
using nd::nn::RoPE;

void Qwen2Configuration::encode(platform::json::Encoder& out) const {
  auto object = out.object();
  encodeDecoderSizes(object, *this)
      .field("rope_traditional", ropeTraditional)
      .field("rope_scaling", ropeScaling)
      .field("tie_word_embeddings", tieWordEmbeddings);
}

Qwen2Configuration Qwen2Configuration::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  Qwen2Configuration c;
  decodeDecoderSizes(object, c);
  c.ropeTraditional = object.optional<bool>("rope_traditional").value_or(c.ropeTraditional);
  c.ropeScaling = object.optional<std::map<std::string, StringOrNumber>>("rope_scaling");
  c.tieWordEmbeddings = object.optional<bool>("tie_word_embeddings").value_or(c.tieWordEmbeddings);
  return c;
}

namespace qwen2 {

class Attention : public nd::nn::Module {
 public:
  explicit Attention(const Qwen2Configuration& args)
      : args(args),
        headDim(args.hiddenSize / args.attentionHeads),
        scale(std::pow(static_cast<float>(headDim), -0.5f)),
        q_proj(this, "q_proj", std::make_shared<Linear>(args.hiddenSize, args.attentionHeads * headDim, true)),
        k_proj(this, "k_proj", std::make_shared<Linear>(args.hiddenSize, args.kvHeads * headDim, true)),
        v_proj(this, "v_proj", std::make_shared<Linear>(args.hiddenSize, args.kvHeads * headDim, true)),
        o_proj(this, "o_proj", std::make_shared<Linear>(args.attentionHeads * headDim, args.hiddenSize, false)),
        rope(headDim, args.ropeTraditional, args.ropeTheta, ropePositionScale(args.ropeScaling)) {}

  Array operator()(const Array& x, const nd::fast::MaskMode& mask) const {
    const std::int64_t b = x.dim(0), l = x.dim(1);
    Array queries = nd::transpose(nd::reshape((*q_proj)(x), {b, l, args.attentionHeads, -1}), {0, 2, 1, 3});
    Array keys = nd::transpose(nd::reshape((*k_proj)(x), {b, l, args.kvHeads, -1}), {0, 2, 1, 3});
    const Array values = nd::transpose(nd::reshape((*v_proj)(x), {b, l, args.kvHeads, -1}), {0, 2, 1, 3});
    queries = rope(queries, 0);
    keys = rope(keys, 0);
    const Array output = nd::fast::scaledDotProductAttention(queries, keys, values, scale, mask);
    return (*o_proj)(nd::reshape(nd::transpose(output, {0, 2, 1, 3}), {b, l, -1}));
  }

  Qwen2Configuration args;
  int headDim;
  float scale;
  ModuleSlot<Linear> q_proj;
  ModuleSlot<Linear> k_proj;
  ModuleSlot<Linear> v_proj;
  ModuleSlot<Linear> o_proj;
  RoPE rope;
};

class Qwen2ModelInner : public DecoderStack<Qwen2Configuration, Attention> {
 public:
  using DecoderStack::DecoderStack;
};

}  // namespace qwen2

namespace {
const Qwen2Configuration& checked(const Qwen2Configuration& c) {
  checkBuildableSizes(c.vocabularySize, c.hiddenLayers, c.attentionHeads);
  checkKeyValueHeads(c.attentionHeads, c.kvHeads);
  ropePositionScale(c.ropeScaling);
  return c;
}
}  // namespace

Qwen2Model::Qwen2Model(const Qwen2Configuration& configuration)
    : configuration_(checked(configuration)),
      kvHeads_(static_cast<std::size_t>(configuration.hiddenLayers), configuration.kvHeads),
      model(this, "model", std::make_shared<qwen2::Qwen2ModelInner>(configuration)) {}

EmbeddingModelOutput Qwen2Model::operator()(const Array& inputs, const std::optional<Array>&,
                                            const std::optional<Array>&, const std::optional<Array>& attentionMask) {
  if (!attentionMask) throw std::invalid_argument("Qwen2Model needs an attention mask");
  checkTokenIds(inputs, configuration_.vocabularySize);
  const Array h = model->causal(inputs);
  return {h, std::nullopt, normalizeEmbeddings(lastTokenPooling(h, *attentionMask))};
}

WeightMap Qwen2Model::sanitize(WeightMap weights) const {
  WeightMap out;
  for (auto& [name, array] : weights) {
    if (isUnloadedDecoderWeight(name)) continue;
    out.insert_or_assign(name, std::move(array));
  }
  return out;
}

}  // namespace embedding_models
