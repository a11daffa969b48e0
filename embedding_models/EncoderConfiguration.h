// The configuration keys the BERT-family encoders share, read in one place:
// "layer_norm_eps", "max_trained_positions", "vocab_size" and
// "max_position_embeddings" (absent or null keep the configuration's
// defaults) and "model_type" (required). Each configuration reads its own
// size keys after these. A pure function of its arguments.
#pragma once

#include <string>

#include "platform/json/Codec.h"

namespace embedding_models {

template <class Configuration>
void decodeEncoderBasics(const platform::json::KeyedDecoder& object, Configuration& c) {
  c.layer_norm_eps = object.optional<float>("layer_norm_eps").value_or(c.layer_norm_eps);
  c.max_trained_positions = object.optional<int>("max_trained_positions").value_or(c.max_trained_positions);
  c.vocab_size = object.optional<int>("vocab_size").value_or(c.vocab_size);
  c.max_position_embeddings = object.optional<int>("max_position_embeddings").value_or(c.max_position_embeddings);
  c.model_type = object.required<std::string>("model_type");
}

}  // namespace embedding_models
