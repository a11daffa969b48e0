#include "embedding_models/DecoderConfiguration.h"

namespace embedding_models {

platform::json::KeyedEncoder& encodeDecoderSizes(platform::json::KeyedEncoder& out, const DecoderSizes& c) {
  return out.field("hidden_size", c.hiddenSize)
      .field("num_hidden_layers", c.hiddenLayers)
      .field("intermediate_size", c.intermediateSize)
      .field("num_attention_heads", c.attentionHeads)
      .field("rms_norm_eps", c.rmsNormEps)
      .field("vocab_size", c.vocabularySize)
      .field("num_key_value_heads", c.kvHeads)
      .field("rope_theta", c.ropeTheta);
}

void decodeDecoderSizes(const platform::json::KeyedDecoder& object, DecoderSizes& c) {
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
