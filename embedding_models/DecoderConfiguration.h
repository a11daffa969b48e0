// The sizes and rotary base every Qwen-family decoder configuration has, and
// their keys read and written in one place: "hidden_size",
// "num_hidden_layers", "intermediate_size", "num_attention_heads",
// "rms_norm_eps", "vocab_size" and "num_key_value_heads" (all required) and
// "rope_theta" (optional: absent keeps the default). Each configuration adds
// its own fields and keys after these. Pure functions of their arguments.
#pragma once

#include "platform/json/Codec.h"

namespace embedding_models {

struct DecoderSizes {
  int hiddenSize = 0;
  int hiddenLayers = 0;
  int intermediateSize = 0;
  int attentionHeads = 0;
  float rmsNormEps = 0;
  int vocabularySize = 0;
  int kvHeads = 0;
  float ropeTheta = 1000000.0f;
};

platform::json::KeyedEncoder& encodeDecoderSizes(platform::json::KeyedEncoder& out, const DecoderSizes& c);
void decodeDecoderSizes(const platform::json::KeyedDecoder& object, DecoderSizes& c);

}  // namespace embedding_models
