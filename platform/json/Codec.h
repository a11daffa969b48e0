// Codec<T>: how a type is written and read as JSON.
//
// By default a type's own members do it (`void encode(Encoder&) const` and
// `static T decode(const Decoder&)`, see Encoder.h and Decoder.h). This
// header adds the built-in codecs: bool, integers (range-checked), float
// (written in its shortest float form), double, std::string, timestamps (in
// the options' date strategy), binary data (std::vector<std::byte>, as
// Base64 text), std::optional (null when absent), std::vector and std::set
// (arrays), std::map with text keys (an object); Json.h adds nlohmann::json
// (any value, as it is). Enums and foreign types specialise Codec:
//
//   template <> struct platform::json::Codec<kyr::Source> {
//     static void encode(Encoder& out, kyr::Source value) { out.string(rawValue(value)); }
//     static kyr::Source decode(const Decoder& in) { ... in.failCorrupted("...") ... }
//   };
#pragma once

#include "platform/codec/SharedCodecs.h"
#include "platform/json/Base64.h"
#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace platform::json {

template <class T, class Enable>
struct Codec : codec::SharedCodec<T, Encoder, Decoder> {};

// Binary data is Base64 text.
template <>
struct Codec<std::vector<std::byte>> {
  static void encode(Encoder& out, const std::vector<std::byte>& bytes) { out.string(encodeBase64(bytes)); }
  static std::vector<std::byte> decode(const Decoder& in) {
    auto bytes = decodeBase64(in.string());
    if (!bytes) in.failCorrupted("Encountered Data is not valid Base64.");
    return *bytes;
  }
};

// Inside a record, an absent optional member is left out (KeyedEncoder) and a
// missing or null one reads as absent (KeyedDecoder::optional). Elsewhere,
// such as in an array, absent is written and read as null.
template <class T>
struct Codec<std::optional<T>> {
  static void encode(Encoder& out, const std::optional<T>& value) {
    if (value) {
      out.encode(*value);
    } else {
      out.null();
    }
  }
  static std::optional<T> decode(const Decoder& in) {
    if (in.isNull()) return std::nullopt;
    return in.decode<T>();
  }
};

}  // namespace platform::json
