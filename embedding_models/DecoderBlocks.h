// The pre-norm decoder stack the Qwen-family embedding models share: a gated
// SiLU feed-forward block, a block of attention then feed-forward each behind
// an RMS norm with a residual add, and the token table, blocks and final norm
// under the checkpoint names "embed_tokens", "layers" and "norm". Each model
// brings its own attention module (`Attention(const Configuration&)`, called
// as `attention(x, mask)`); the configuration supplies `hiddenSize`,
// `intermediateSize`, `hiddenLayers`, `vocabularySize` and `rmsNormEps`.
//
// Modules are built once and then only read: calls are safe from any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "array/Fast.h"
#include "array/Ops.h"
#include "array/nn/Embedding.h"
#include "array/nn/Linear.h"
#include "array/nn/Normalization.h"

namespace embedding_models {

/// down(silu(gate(x)) · up(x)), all without bias.
class GatedMLP : public nd::nn::Module {
 public:
  GatedMLP(int dimensions, int hiddenDimensions);
  nd::Array operator()(const nd::Array& x) const;

  nd::nn::ModuleSlot<nd::nn::Linear> gate_proj;
  nd::nn::ModuleSlot<nd::nn::Linear> down_proj;
  nd::nn::ModuleSlot<nd::nn::Linear> up_proj;
};

template <class Configuration, class Attention>
class DecoderBlock : public nd::nn::Module {
 public:
  explicit DecoderBlock(const Configuration& args)
      : self_attn(this, "self_attn", std::make_shared<Attention>(args)),
        mlp(this, "mlp", std::make_shared<GatedMLP>(args.hiddenSize, args.intermediateSize)),
        input_layernorm(this, "input_layernorm", std::make_shared<nd::nn::RMSNorm>(args.hiddenSize, args.rmsNormEps)),
        post_attention_layernorm(this, "post_attention_layernorm",
                                 std::make_shared<nd::nn::RMSNorm>(args.hiddenSize, args.rmsNormEps)) {}

  nd::Array operator()(const nd::Array& x, const nd::fast::MaskMode& mask) const {
    const nd::Array h = x + (*self_attn)((*input_layernorm)(x), mask);
    return h + (*mlp)((*post_attention_layernorm)(h));
  }

  nd::nn::ModuleSlot<Attention> self_attn;
  nd::nn::ModuleSlot<GatedMLP> mlp;
  nd::nn::ModuleSlot<nd::nn::RMSNorm> input_layernorm;
  nd::nn::ModuleSlot<nd::nn::RMSNorm> post_attention_layernorm;
};

template <class Configuration, class Attention>
class DecoderStack : public nd::nn::Module {
 public:
  using Block = DecoderBlock<Configuration, Attention>;

  explicit DecoderStack(const Configuration& args)
      : embed_tokens(this, "embed_tokens", std::make_shared<nd::nn::Embedding>(args.vocabularySize, args.hiddenSize)),
        layers(this, "layers", makeLayers(args)),
        norm(this, "norm", std::make_shared<nd::nn::RMSNorm>(args.hiddenSize, args.rmsNormEps)) {}

  /// Causal: each position sees itself and the positions before it.
  nd::Array causal(const nd::Array& inputs) const {
    return run(inputs, inputs.dim(1) > 1 ? nd::fast::MaskMode::causal() : nd::fast::MaskMode::none());
  }

  /// Token ids through every block under `mask`, then the final norm.
  nd::Array run(const nd::Array& inputs, const nd::fast::MaskMode& mask) const {
    nd::Array h = (*embed_tokens)(inputs);
    for (std::size_t i = 0; i < layers.size(); ++i) h = layers[i](h, mask);
    return (*norm)(h);
  }

  nd::nn::ModuleSlot<nd::nn::Embedding> embed_tokens;
  nd::nn::ModuleListSlot<Block> layers;
  nd::nn::ModuleSlot<nd::nn::RMSNorm> norm;

 private:
  static std::vector<std::shared_ptr<Block>> makeLayers(const Configuration& args) {
    std::vector<std::shared_ptr<Block>> blocks;
    for (int i = 0; i < args.hiddenLayers; ++i) blocks.push_back(std::make_shared<Block>(args));
    return blocks;
  }
};

/// Refuses a key/value head count below 1 or one that does not divide the
/// attention heads ("num_key_value_heads must divide num_attention_heads").
void checkKeyValueHeads(int attentionHeads, int kvHeads);

/// Whether a checkpoint tensor is one the decoders never load: the rotary
/// frequency buffers and the language-model head.
bool isUnloadedDecoderWeight(const std::string& name);

}  // namespace embedding_models
