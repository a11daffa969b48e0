// Codec<T>: how a type is written and read as a property list.
//
// By default a type's own members do it (`void encode(platform::plist::
// Encoder&) const` and `static T decode(const platform::plist::Decoder&)`).
// Built in: bool, integers (range-checked), float, double, std::string,
// timestamps (dates), raw bytes (std::vector<std::byte>, data),
// std::vector (array), std::set (array in the set's order), std::map with
// text keys (dictionary) and std::optional where it can be left out (a
// record member; anywhere else an absent value cannot be written). Enums
// and foreign types specialise Codec, as with the JSON codec.
#pragma once

#include "platform/plist/Decoder.h"
#include "platform/plist/Encoder.h"

#include <concepts>
#include <cstddef>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace platform::plist {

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

template <>
struct Codec<std::string_view> {
  static void encode(Encoder& out, std::string_view value) { out.string(value); }
};

template <std::size_t N>
struct Codec<char[N]> {
  static void encode(Encoder& out, const char (&value)[N]) { out.string(std::string_view(value)); }
};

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
    constexpr std::string_view name = typeName();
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

  static constexpr std::string_view typeName() {
    constexpr bool isSigned = std::is_signed_v<Integer>;
    switch (sizeof(Integer)) {
      case 1: return isSigned ? "Int8" : "UInt8";
      case 2: return isSigned ? "Int16" : "UInt16";
      case 4: return isSigned ? "Int32" : "UInt32";
      default: return isSigned ? "Int" : "UInt64";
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
  static void encode(Encoder& out, const std::vector<std::byte>& bytes) { out.data(bytes); }
  static std::vector<std::byte> decode(const Decoder& in) { return in.data(); }
};

// Only a record member can be absent (KeyedEncoder::field leaves it out);
// an absent value anywhere else fails to encode.
template <class T>
struct Codec<std::optional<T>> {
  static void encode(Encoder& out, const std::optional<T>& value) {
    if (!value) out.null();
    out.encode(*value);
  }
  static std::optional<T> decode(const Decoder& in) { return in.decode<T>(); }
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

template <class T, class Compare>
struct Codec<std::set<T, Compare>> {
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

template <class T>
struct Codec<std::map<std::string, T>> {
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

}  // namespace platform::plist
