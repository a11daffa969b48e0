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
#include <optional>
#include <vector>

namespace platform::plist {

template <class T, class Enable>
struct Codec : codec::SharedCodec<T, Encoder, Decoder> {};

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
