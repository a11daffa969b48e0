// The JSON codec of the whole tree: typed records to and from JSON text.
//
//   std::string text = platform::json::encode(record, kyr::KyrHome::encoder());
//   auto back = platform::json::decode<Record>(text, kyr::KyrHome::decoder());
//
// Encoding throws EncodeError (a number JSON cannot hold); decoding throws
// DecodeError with the coding path and one of its four messages (Errors.h).
// How records declare their fields: Encoder.h, Decoder.h, Codec.h.
#pragma once

#include "platform/json/Codec.h"
#include "platform/json/Errors.h"
#include "platform/json/Options.h"
#include "platform/json/detail/Writer.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace platform::json {

template <>
struct Codec<nlohmann::json> {
  static void encode(Encoder& out, const nlohmann::json& value) { out.raw(value); }
  static nlohmann::json decode(const Decoder& in) { return in.raw(); }
};

// The deepest nesting of arrays and objects that parse accepts.
inline constexpr int maximumNesting = 512;

// Parses one JSON document (any value at the top, nothing after it but white
// space). Malformed text, ill-formed UTF-8 and nesting deeper than
// `maximumNesting` fail with dataCorrupted.
nlohmann::json parse(std::string_view text);

template <class T>
std::string encode(const T& value, const WriteOptions& options = {}) {
  detail::Node root;
  Encoder(root, options).encode(value);
  return detail::write(root, options);
}

// Reads an already parsed document as T.
template <class T>
T decodeDocument(const nlohmann::json& document, const ReadOptions& options = {}) {
  return Decoder(document, options).decode<T>();
}

template <class T>
T decode(std::string_view text, const ReadOptions& options = {}) {
  nlohmann::json document = parse(text);
  return decodeDocument<T>(document, options);
}

}  // namespace platform::json
