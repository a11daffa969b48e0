// Codec<T>: how a type is written and read as JSON.
//
// By default a type's own members do it (`void encode(Encoder&) const` and
// `static T decode(const Decoder&)`, see Encoder.h and Decoder.h). This
// header adds the built-in codecs: bool, integers (range-checked), float
// (written in its shortest float form), double, std::string, timestamps (in
// the options' date strategy), binary data (std::vector<std::byte>, as
// Base64 text), std::optional (null when absent), std::vector
// (an array), std::map with text keys (an object); Json.h adds nlohmann::json
// (any value, as it is). Enums and foreign types specialise Codec:
//
//   template <> struct platform::json::Codec<kyr::Source> {
//     static void encode(Encoder& out, kyr::Source value) { out.string(rawValue(value)); }
//     static kyr::Source decode(const Decoder& in) { ... in.failCorrupted("...") ... }
//   };
#pragma once

#include "platform/json/Base64.h"
#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

#include <concepts>
#include <cstddef>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace platform::json {

template <class T, class Enable>
struct Codec {
  static void encode(Encoder& out, const T& value) { value.encode(out); }
  static T decode(const Decoder& in) { return T::decode(in); }
};

template <>
struct Codec<bool> {
  static void encode(Encoder& out, bool value) { out.boolean(value); }
  static bool decode(const Decoder& in) { return in.boolean(); }
};

template <>
struct Codec<std::string> {
  static void encode(Encoder& out, const std::string& value) { out.string(value); }
  static std::string decode(const Decoder& in) { return in.string(); }
};

// Text literals and views are written as strings (they cannot be read back
// into themselves; records read std::string).
template <>
struct Codec<std::string_view> {
  static void encode(Encoder& out, std::string_view value) { out.string(value); }
};

template <>
struct Codec<const char*> {
  static void encode(Encoder& out, const char* value) { out.string(value); }
};

template <std::size_t N>
struct Codec<char[N]> {
  static void encode(Encoder& out, const char (&value)[N]) { out.string(std::string_view(value)); }
};

// The type's name in decoding errors: Int for 64-bit signed, Int32, UInt16 …
template <std::integral Integer>
constexpr std::string_view integerTypeName() {
  constexpr bool isSigned = std::is_signed_v<Integer>;
  switch (sizeof(Integer)) {
    case 1: return isSigned ? "Int8" : "UInt8";
    case 2: return isSigned ? "Int16" : "UInt16";
    case 4: return isSigned ? "Int32" : "UInt32";
    default: return isSigned ? "Int" : "UInt64";
  }
}

template <class Integer>
struct Codec<Integer, std::enable_if_t<std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>>> {
  static void encode(Encoder& out, Integer value) {
    if constexpr (std::is_signed_v<Integer>) {
      out.integer(value);
    } else {
      out.unsignedInteger(value);
    }
  }

  static Integer decode(const Decoder& in) {
    constexpr auto name = integerTypeName<Integer>();
    if constexpr (std::is_signed_v<Integer>) {
      auto value = in.int64(name);
      if (value < std::numeric_limits<Integer>::min() || value > std::numeric_limits<Integer>::max()) {
        in.failCorrupted("The number " + std::to_string(value) + " does not fit in " + std::string(name) + ".");
      }
      return static_cast<Integer>(value);
    } else {
      auto value = in.uint64(name);
      if (value > std::numeric_limits<Integer>::max()) {
        in.failCorrupted("The number " + std::to_string(value) + " does not fit in " + std::string(name) + ".");
      }
      return static_cast<Integer>(value);
    }
  }
};

template <>
struct Codec<double> {
  static void encode(Encoder& out, double value) { out.number(value); }
  static double decode(const Decoder& in) { return in.number(); }
};

template <>
struct Codec<float> {
  static void encode(Encoder& out, float value) { out.number(value); }
  static float decode(const Decoder& in) { return in.float32(); }
};

template <>
struct Codec<platform::time::Timestamp> {
  static void encode(Encoder& out, platform::time::Timestamp value) { out.timestamp(value); }
  static platform::time::Timestamp decode(const Decoder& in) { return in.timestamp(); }
};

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

template <class T>
struct Codec<std::vector<T>> {
  static void encode(Encoder& out, const std::vector<T>& values) {
    auto array = out.array();
    for (const auto& value : values) array.element(value);
  }
  static std::vector<T> decode(const Decoder& in) {
    auto array = in.array();
    std::vector<T> values;
    values.reserve(array.size());
    for (std::size_t i = 0; i < array.size(); ++i) values.push_back(array.template element<T>(i));
    return values;
  }
};

template <class T>
struct Codec<std::map<std::string, T>> {
  static void encode(Encoder& out, const std::map<std::string, T>& values) {
    auto object = out.object();
    for (const auto& [key, value] : values) object.field(key, value);
  }
  static std::map<std::string, T> decode(const Decoder& in) {
    std::map<std::string, T> values;
    in.object().forEach([&](std::string_view key, const Decoder& value) {
      values.emplace(std::string(key), value.template decode<T>());
    });
    return values;
  }
};

}  // namespace platform::json
