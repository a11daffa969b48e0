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

#include "platform/codec/SharedCodecs.h"
#include "platform/plist/Decoder.h"
#include "platform/plist/Encoder.h"

#include <cstddef>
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
struct Codec<bool> : codec::BooleanCodec<Encoder, Decoder> {};

template <>
struct Codec<std::string> : codec::StringCodec<Encoder, Decoder> {};

template <>
struct Codec<std::string_view> : codec::TextCodec<Encoder> {};

template <std::size_t N>
struct Codec<char[N]> : codec::TextCodec<Encoder> {};

template <class Integer>
struct Codec<Integer, std::enable_if_t<std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>>>
    : codec::IntegerCodec<Integer, Encoder, Decoder> {};

template <>
struct Codec<double> : codec::DoubleCodec<Encoder, Decoder> {};

template <>
struct Codec<float> : codec::FloatCodec<Encoder, Decoder> {};

template <>
struct Codec<platform::time::Timestamp> : codec::TimestampCodec<Encoder, Decoder> {};

template <class T>
struct Codec<std::vector<T>> : codec::VectorCodec<T, Encoder, Decoder> {};

template <class T, class Compare>
struct Codec<std::set<T, Compare>> : codec::SetCodec<T, Compare, Encoder, Decoder> {};

template <class T>
struct Codec<std::map<std::string, T>> : codec::TextKeyedMapCodec<T, Encoder, Decoder> {};

// Binary data is a property list's own data value.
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

}  // namespace platform::plist
