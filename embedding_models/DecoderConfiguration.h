// The configuration keys every Qwen-family decoder shares, read and written
// in one place: "hidden_size", "num_hidden_layers", "intermediate_size",
// "num_attention_heads", "rms_norm_eps", "vocab_size" and
// "num_key_value_heads" (all required) and "rope_theta" (optional: absent
// keeps the configuration's default). Each configuration adds its own keys
// after these. Pure functions of their arguments.
#pragma once

#include "platform/json/Codec.h"

namespace embedding_models {

template <class Configuration>
platform::json::KeyedEncoder& encodeDecoderSizes(platform::json::KeyedEncoder& out, const Configuration& c) {
  return out.field("hidden_size", c.hiddenSize)
      .field("num_hidden_layers", c.hiddenLayers)
      .field("intermediate_size", c.intermediateSize)
      .field("num_attention_heads", c.attentionHeads)
      .field("rms_norm_eps", c.rmsNormEps)
      .field("vocab_size", c.vocabularySize)
      .field("num_key_value_heads", c.kvHeads)
      .field("rope_theta", c.ropeTheta);
}

template <class Configuration>
void decodeDecoderSizes(const platform::json::KeyedDecoder& object, Configuration& c) {
  c.hiddenSize = object.required<int>("hidden_size");
  c.hiddenLayers = object.required<int>("num_hidden_layers");
  c.intermediateSize = object.required<int>("intermediate_size");
  c.attentionHeads = object.required<int>("num_attention_heads");
  c.rmsNormEps = object.required<float>("rms_norm_eps");
  c.vocabularySize = object.required<int>("vocab_size");
  c.kvHeads = object.required<int>("num_key_value_heads");
  c.ropeTheta = object.optional<float>("rope_theta").value_or(c.ropeTheta);
}

}  // namespace embedding_models
