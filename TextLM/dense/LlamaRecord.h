// The record fields and block layout the plain Llama-like decoders (Llama,
// OLMo 2, SmolLM3) share: one place reads, writes and checks the common
// configuration keys, and describes the pre-norm blocks built from them.
//
// Each helper takes any record with the shared members (hiddenSize,
// hiddenLayers, intermediateSize, attentionHeads, headDimensions, rmsNormEps,
// vocabularySize, kvHeads, maxPositionEmbeddings, ropeTheta, ropeTraditional,
// ropeScaling, tieWordEmbeddings, attentionBias, mlpBias and headDim()); the
// record adds and handles its own keys around them. Decoding errors are the
// JSON decoder's for the key; check errors are ModelFactoryError. Pure
// functions; any thread. The shape's rotary factory refers to the record,
// which must outlive the shape.
#pragma once

#include <cstdint>
#include <optional>

#include "TextLM/dense/DenseConfiguration.h"
#include "TextLM/dense/PreNormDecoder.h"
#include "ZIZEZUderar/config/LooseValues.h"
#include "ZIZEZUderar/rope/RoPEFactory.h"
#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

namespace textlm::dense {

/// Reads the shared keys in their fixed order; "num_key_value_heads"
/// defaults to the head count, "rope_theta" to 10000, "tie_word_embeddings"
/// to true and the biases to false.
template <class Record>
void decodeLlamaFields(const platform::json::KeyedDecoder& object, Record& c) {
  c.hiddenSize = object.required<std::int64_t>("hidden_size");
  c.hiddenLayers = object.required<std::int64_t>("num_hidden_layers");
  c.intermediateSize = object.required<std::int64_t>("intermediate_size");
  c.attentionHeads = object.required<std::int64_t>("num_attention_heads");
  c.headDimensions = object.optional<std::int64_t>("head_dim");
  c.rmsNormEps = object.required<float>("rms_norm_eps");
  c.vocabularySize = object.required<std::int64_t>("vocab_size");
  c.kvHeads = object.optional<std::int64_t>("num_key_value_heads").value_or(c.attentionHeads);
  c.maxPositionEmbeddings = object.optional<std::int64_t>("max_position_embeddings");
  c.ropeTheta = object.optional<float>("rope_theta").value_or(10000.0f);
  c.ropeTraditional = object.optional<bool>("rope_traditional").value_or(false);
  c.ropeScaling = object.optional<zizezuderar::LooseDictionary>("rope_scaling");
  c.tieWordEmbeddings = object.optional<bool>("tie_word_embeddings").value_or(true);
  c.attentionBias = object.optional<bool>("attention_bias").value_or(false);
  c.mlpBias = object.optional<bool>("mlp_bias").value_or(false);
}

/// Writes the shared keys in the order decodeLlamaFields reads them.
template <class Record>
platform::json::KeyedEncoder& encodeLlamaFields(platform::json::KeyedEncoder& out, const Record& c) {
  return out.field("hidden_size", c.hiddenSize)
      .field("num_hidden_layers", c.hiddenLayers)
      .field("intermediate_size", c.intermediateSize)
      .field("num_attention_heads", c.attentionHeads)
      .field("head_dim", c.headDimensions)
      .field("rms_norm_eps", c.rmsNormEps)
      .field("vocab_size", c.vocabularySize)
      .field("num_key_value_heads", c.kvHeads)
      .field("max_position_embeddings", c.maxPositionEmbeddings)
      .field("rope_theta", c.ropeTheta)
      .field("rope_traditional", c.ropeTraditional)
      .field("rope_scaling", c.ropeScaling)
      .field("tie_word_embeddings", c.tieWordEmbeddings)
      .field("attention_bias", c.attentionBias)
      .field("mlp_bias", c.mlpBias);
}

/// Refuses shared values no model can be built from (ModelFactoryError);
/// OLMo 3 runs these checks too, before its own.
template <class Record>
void checkLlamaBuildable(const Record& c) {
  checkAttentionShape(c.hiddenSize, c.hiddenLayers, c.attentionHeads, c.kvHeads, c.headDimensions, c.vocabularySize);
  requirePositive("intermediate_size", c.intermediateSize);
  requireEven(c.headDimensions ? "head_dim" : "hidden_size", c.headDim());
  requirePositive("rms_norm_eps", c.rmsNormEps);
}

/// The pre-norm blocks of the record: attention biased on all four
/// projections by "attention_bias", and the record's rotary settings
/// (scaling included) on every block.
template <class Record>
PreNormShape llamaShape(const Record& c) {
  return {.vocabularySize = c.vocabularySize,
          .hiddenSize = c.hiddenSize,
          .layers = c.hiddenLayers,
          .heads = c.attentionHeads,
          .kvHeads = c.kvHeads,
          .headDim = c.headDim(),
          .intermediateSize = c.intermediateSize,
          .normEps = c.rmsNormEps,
          .projectionBias = c.attentionBias,
          .outputBias = c.attentionBias,
          .mlpBias = c.mlpBias,
          .rope = [&c](std::int64_t) -> std::optional<zizezuderar::RotaryLayer> {
            return zizezuderar::initializeRope(static_cast<int>(c.headDim()), c.ropeTheta, c.ropeTraditional,
                                               c.ropeScaling, c.maxPositionEmbeddings);
          }};
}

}  // namespace textlm::dense
