// Reading and checking the configuration records of the dense decoders.
//
// Every architecture's record is decoded key by key from config.json (JSON5
// accepted) with the tree's strict JSON decoder: a required key that is
// missing, null or mistyped fails with the decoder's error for that key, an
// optional one reads as absent. After decoding, `checkBuildable` and the
// `require…` helpers refuse the values a model cannot be built from (zero
// heads, a vocabulary below one, head counts that do not divide, …) with
// ModelFactoryError::invalidSetting, naming the key and the value.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "ZIZEZUderar/config/JSON5.h"
#include "ZIZEZUderar/config/LooseValues.h"
#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

namespace textlm::dense {

/// Decodes the record T (with `static T decode(const Decoder&)`) from the
/// bytes of a config.json.
template <class T>
T decodeConfiguration(std::string_view bytes) {
  return zizezuderar::JSONDecoder::json5().decode<T>(bytes);
}

/// Refuses a value below 1: "<key> must be at least 1; received <value>."
void requirePositive(std::string_view key, std::int64_t value);
/// Refuses a negative value: "<key> must not be negative; received <value>."
void requireNonNegative(std::string_view key, std::int64_t value);
/// Refuses a value that is not finite or not above 0.
void requirePositive(std::string_view key, float value);
/// Refuses an odd value: "<key> must be even; received <value>."
void requireEven(std::string_view key, std::int64_t value);
/// Refuses a query head count that is not a multiple of the key-value head
/// count: "<kvKey> must divide <headsKey>; received <kvHeads>."
void requireDivides(std::string_view kvKey, std::int64_t kvHeads, std::string_view headsKey, std::int64_t heads);

/// The checks every attention layer of the family needs: at least one
/// layer's worth of width, heads, kv heads dividing heads, a vocabulary of
/// at least one entry, a non-negative layer count and a positive head
/// dimension (given, or hidden size ÷ heads).
struct AttentionShapeKeys {
  std::string_view hiddenSize = "hidden_size";
  std::string_view layers = "num_hidden_layers";
  std::string_view heads = "num_attention_heads";
  std::string_view kvHeads = "num_key_value_heads";
  std::string_view headDim = "head_dim";
  std::string_view vocabulary = "vocab_size";
};
void checkAttentionShape(std::int64_t hiddenSize, std::int64_t layers, std::int64_t heads, std::int64_t kvHeads,
                         std::optional<std::int64_t> headDim, std::int64_t vocabulary,
                         const AttentionShapeKeys& keys = {});

/// The head dimension: `headDim`, or hiddenSize ÷ heads.
std::int64_t headDimension(std::int64_t hiddenSize, std::int64_t heads, std::optional<std::int64_t> headDim);

/// The rotary scaling check of the Llama-like records, run after every key
/// was read and only when `scaling` is present; each failure is a
/// data-corrupted decoding error on the key "rope_scaling" of `record`:
/// a map without "factor", one without "type" and "rope_type", and a type
/// string other than "linear", "dynamic" and "llama3".
void checkLlamaRopeScaling(const platform::json::KeyedDecoder& record,
                           const std::optional<zizezuderar::LooseDictionary>& scaling);

}  // namespace textlm::dense
