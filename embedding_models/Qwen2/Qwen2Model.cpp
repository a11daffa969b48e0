#include "embedding_models/Qwen2/Qwen2Model.h"

#include <cmath>
#include <stdexcept>

#include "array/Fast.h"
#include "array/Ops.h"
#include "array/nn/Embedding.h"
#include "array/nn/Linear.h"
#include "array/nn/Normalization.h"
#include "array/nn/RoPE.h"
#include "embedding_models/ConfigurationChecks.h"
#include "embedding_models/EmbedderError.h"

namespace embedding_models {

using nd::Array;
using nd::nn::Embedding;
using nd::nn::Linear;
using nd::nn::ModuleListSlot;
using nd::nn::ModuleSlot;
using nd::nn::RMSNorm;
using nd::nn::RoPE;

void Qwen2Configuration::encode(platform::json::Encoder& out) const {
  out.object()
      .field("hidden_size", hiddenSize)
      .field("num_hidden_layers", hiddenLayers)
      .field("intermediate_size", intermediateSize)
      .field("num_attention_heads", attentionHeads)
      .field("rms_norm_eps", rmsNormEps)
      .field("vocab_size", vocabularySize)
      .field("num_key_value_heads", kvHeads)
      .field("rope_theta", ropeTheta)
      .field("rope_traditional", ropeTraditional)
      .field("rope_scaling", ropeScaling)
      .field("tie_word_embeddings", tieWordEmbeddings);
}

Qwen2Configuration Qwen2Configuration::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  Qwen2Configuration c;
  c.hiddenSize = object.required<int>("hidden_size");
  c.hiddenLayers = object.required<int>("num_hidden_layers");
  c.intermediateSize = object.required<int>("intermediate_size");
  c.attentionHeads = object.required<int>("num_attention_heads");
  c.rmsNormEps = object.required<float>("rms_norm_eps");
  c.vocabularySize = object.required<int>("vocab_size");
  c.kvHeads = object.required<int>("num_key_value_heads");
  c.ropeTheta = object.optional<float>("rope_theta").value_or(c.ropeTheta);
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

class MLP : public nd::nn::Module {
 public:
  MLP(int dimensions, int hiddenDimensions)
      : gate_proj(this, "gate_proj", std::make_shared<Linear>(dimensions, hiddenDimensions, false)),
        down_proj(this, "down_proj", std::make_shared<Linear>(hiddenDimensions, dimensions, false)),
        up_proj(this, "up_proj", std::make_shared<Linear>(dimensions, hiddenDimensions, false)) {}
  Array operator()(const Array& x) const { return (*down_proj)(nd::silu((*gate_proj)(x)) * (*up_proj)(x)); }
  ModuleSlot<Linear> gate_proj;
  ModuleSlot<Linear> down_proj;
  ModuleSlot<Linear> up_proj;
};

class TransformerBlock : public nd::nn::Module {
 public:
  explicit TransformerBlock(const Qwen2Configuration& args)
      : self_attn(this, "self_attn", std::make_shared<Attention>(args)),
        mlp(this, "mlp", std::make_shared<MLP>(args.hiddenSize, args.intermediateSize)),
        input_layernorm(this, "input_layernorm", std::make_shared<RMSNorm>(args.hiddenSize, args.rmsNormEps)),
        post_attention_layernorm(this, "post_attention_layernorm",
                                 std::make_shared<RMSNorm>(args.hiddenSize, args.rmsNormEps)) {}

  Array operator()(const Array& x, const nd::fast::MaskMode& mask) const {
    const Array h = x + (*self_attn)((*input_layernorm)(x), mask);
    return h + (*mlp)((*post_attention_layernorm)(h));
  }

  ModuleSlot<Attention> self_attn;
  ModuleSlot<MLP> mlp;
  ModuleSlot<RMSNorm> input_layernorm;
  ModuleSlot<RMSNorm> post_attention_layernorm;
};

class Qwen2ModelInner : public nd::nn::Module {
 public:
  explicit Qwen2ModelInner(const Qwen2Configuration& args)
      : embed_tokens(this, "embed_tokens", std::make_shared<Embedding>(args.vocabularySize, args.hiddenSize)),
        layers(this, "layers", makeLayers(args)),
        norm(this, "norm", std::make_shared<RMSNorm>(args.hiddenSize, args.rmsNormEps)) {}

  /// Causal: each position sees itself and the positions before it.
  Array operator()(const Array& inputs) const {
    Array h = (*embed_tokens)(inputs);
    const nd::fast::MaskMode mask = h.dim(1) > 1 ? nd::fast::MaskMode::causal() : nd::fast::MaskMode::none();
    for (std::size_t i = 0; i < layers.size(); ++i) h = layers[i](h, mask);
    return (*norm)(h);
  }

  ModuleSlot<Embedding> embed_tokens;
  ModuleListSlot<TransformerBlock> layers;
  ModuleSlot<RMSNorm> norm;

 private:
  static std::vector<std::shared_ptr<TransformerBlock>> makeLayers(const Qwen2Configuration& args) {
    std::vector<std::shared_ptr<TransformerBlock>> blocks;
    for (int i = 0; i < args.hiddenLayers; ++i) blocks.push_back(std::make_shared<TransformerBlock>(args));
    return blocks;
  }
};

}  // namespace qwen2

namespace {
const Qwen2Configuration& checked(const Qwen2Configuration& c) {
  checkBuildableSizes(c.vocabularySize, c.hiddenLayers, c.attentionHeads);
  if (c.kvHeads < 1 || c.attentionHeads % c.kvHeads != 0)
    throw ConfigurationError("num_key_value_heads must divide num_attention_heads");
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
  const Array h = (*model)(inputs);
  return {h, std::nullopt, normalizeEmbeddings(lastTokenPooling(h, *attentionMask))};
}

WeightMap Qwen2Model::sanitize(WeightMap weights) const {
  WeightMap out;
  for (auto& [name, array] : weights) {
    if (name.find("self_attn.rotary_emb.inv_freq") != std::string::npos) continue;
    if (name.find("lm_head") != std::string::npos) continue;
    out.insert_or_assign(name, std::move(array));
  }
  return out;
}

}  // namespace embedding_models
