#include "embedding_models/DecoderBlocks.h"

#include "embedding_models/EmbedderError.h"

namespace embedding_models {

GatedMLP::GatedMLP(int dimensions, int hiddenDimensions)
    : gate_proj(this, "gate_proj", std::make_shared<nd::nn::Linear>(dimensions, hiddenDimensions, false)),
      down_proj(this, "down_proj", std::make_shared<nd::nn::Linear>(hiddenDimensions, dimensions, false)),
      up_proj(this, "up_proj", std::make_shared<nd::nn::Linear>(dimensions, hiddenDimensions, false)) {}

nd::Array GatedMLP::operator()(const nd::Array& x) const {
  return (*down_proj)(nd::silu((*gate_proj)(x)) * (*up_proj)(x));
}

void checkKeyValueHeads(int attentionHeads, int kvHeads) {
  if (kvHeads < 1 || attentionHeads % kvHeads != 0)
    throw ConfigurationError("num_key_value_heads must divide num_attention_heads");
}

bool isUnloadedDecoderWeight(const std::string& name) {
  return name.find("self_attn.rotary_emb.inv_freq") != std::string::npos ||
         name.find("lm_head") != std::string::npos;
}

}  // namespace embedding_models
