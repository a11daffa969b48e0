// The built-in codecs that every structured format of the tree shares,
// written once over a format's Encoder and Decoder.
//
// A format's Codec<T> derives from SharedCodec<T, Encoder, Decoder> and
// specialises by hand only what differs between formats: binary data and
// absent values. Built in: bool, integers (range-checked), float, double,
// std::string (and text views and literals, written only), timestamps,
// std::vector (an array), std::set (an array in the set's order) and
// std::map with text keys (an object). Any other type codes itself through
// its members `void encode(Encoder&) const` and `static T decode(const
// Decoder&)`. The formats' coders have one shape: an Encoder offers
// boolean, string, integer, unsignedInteger, number, timestamp, encode<T>,
// array() (with element) and object() (with field); a Decoder offers the
// matching reads (int64 and uint64 take the type's name for their errors),
// decode<T>, array() (size, element<T>), object() (forEach) and
// failCorrupted.
#pragma once

#include "platform/time/Timestamp.h"

#include <concepts>
#include <cstddef>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace platform::codec {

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

// A record: its own members do it.
template <class T, class Encoder, class Decoder, class Enable = void>
struct SharedCodec {
  static void encode(Encoder& out, const T& value) { value.encode(out); }
  static T decode(const Decoder& in) { return T::decode(in); }
};

template <class Encoder, class Decoder>
struct SharedCodec<bool, Encoder, Decoder> {
  static void encode(Encoder& out, bool value) { out.boolean(value); }
  static bool decode(const Decoder& in) { return in.boolean(); }
};

template <class Encoder, class Decoder>
struct SharedCodec<std::string, Encoder, Decoder> {
  static void encode(Encoder& out, const std::string& value) { out.string(value); }
  static std::string decode(const Decoder& in) { return in.string(); }
};

// Text literals and views are written as strings (they cannot be read back
// into themselves; records read std::string).
template <class Encoder>
struct TextCodec {
  static void encode(Encoder& out, std::string_view value) { out.string(value); }
};

template <class Encoder, class Decoder>
struct SharedCodec<std::string_view, Encoder, Decoder> : TextCodec<Encoder> {};

template <class Encoder, class Decoder>
struct SharedCodec<const char*, Encoder, Decoder> : TextCodec<Encoder> {};

template <std::size_t N, class Encoder, class Decoder>
struct SharedCodec<char[N], Encoder, Decoder> : TextCodec<Encoder> {};

// Integers are range-checked on the way in: 300 does not read as an 8-bit
// value, -1 not as an unsigned one.
template <class Integer, class Encoder, class Decoder>
struct SharedCodec<Integer, Encoder, Decoder,
                   std::enable_if_t<std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>>> {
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
        failOutOfRange(in, std::to_string(value), name);
      }
      return static_cast<Integer>(value);
    } else {
      auto value = in.uint64(name);
      if (value > std::numeric_limits<Integer>::max()) failOutOfRange(in, std::to_string(value), name);
      return static_cast<Integer>(value);
    }
  }

 private:
  [[noreturn]] static void failOutOfRange(const Decoder& in, const std::string& value, std::string_view name) {
    in.failCorrupted("The number " + value + " does not fit in " + std::string(name) + ".");
  }
};

template <class Encoder, class Decoder>
struct SharedCodec<double, Encoder, Decoder> {
  static void encode(Encoder& out, double value) { out.number(value); }
  static double decode(const Decoder& in) { return in.number(); }
};

template <class Encoder, class Decoder>
struct SharedCodec<float, Encoder, Decoder> {
  static void encode(Encoder& out, float value) { out.number(value); }
  static float decode(const Decoder& in) { return in.float32(); }
};

template <class Encoder, class Decoder>
struct SharedCodec<platform::time::Timestamp, Encoder, Decoder> {
  static void encode(Encoder& out, platform::time::Timestamp value) { out.timestamp(value); }
  static platform::time::Timestamp decode(const Decoder& in) { return in.timestamp(); }
};

template <class T, class Encoder, class Decoder>
struct SharedCodec<std::vector<T>, Encoder, Decoder> {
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

template <class T, class Compare, class Encoder, class Decoder>
struct SharedCodec<std::set<T, Compare>, Encoder, Decoder> {
  static void encode(Encoder& out, const std::set<T, Compare>& values) {
    auto array = out.array();
    for (const auto& value : values) array.element(value);
  }
  static std::set<T, Compare> decode(const Decoder& in) {
    auto array = in.array();
    std::set<T, Compare> values;
    for (std::size_t i = 0; i < array.size(); ++i) values.insert(array.template element<T>(i));
    return values;
  }
};

// When a format allows a key twice, the last one holds.
template <class T, class Encoder, class Decoder>
struct SharedCodec<std::map<std::string, T>, Encoder, Decoder> {
  static void encode(Encoder& out, const std::map<std::string, T>& values) {
    auto object = out.object();
    for (const auto& [key, value] : values) object.field(key, value);
  }
  static std::map<std::string, T> decode(const Decoder& in) {
    std::map<std::string, T> values;
    in.object().forEach([&](std::string_view key, const Decoder& value) {
      values.insert_or_assign(std::string(key), value.template decode<T>());
    });
    return values;
  }
};

}  // namespace platform::codec
