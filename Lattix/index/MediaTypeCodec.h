// MediaType in JSON and property lists: its raw value; any other text
// fails decoding.
#pragma once

#include "Lattix/index/MediaType.h"
#include "platform/json/Codec.h"
#include "platform/plist/Codec.h"

#include <string>

namespace lattix::detail {

template <class Encoder>
void encodeMediaType(Encoder& out, MediaType value) {
  out.string(rawValue(value));
}

template <class Decoder>
MediaType decodeMediaType(const Decoder& in) {
  const auto raw = in.string();
  const auto type = mediaTypeFromRawValue(raw);
  if (!type) in.failCorrupted("Cannot initialize MediaType from invalid String value " + raw);
  return *type;
}

}  // namespace lattix::detail

template <>
struct platform::json::Codec<lattix::MediaType> {
  static void encode(Encoder& out, lattix::MediaType value) { lattix::detail::encodeMediaType(out, value); }
  static lattix::MediaType decode(const Decoder& in) { return lattix::detail::decodeMediaType(in); }
};

template <>
struct platform::plist::Codec<lattix::MediaType> {
  static void encode(Encoder& out, lattix::MediaType value) { lattix::detail::encodeMediaType(out, value); }
  static lattix::MediaType decode(const Decoder& in) { return lattix::detail::decodeMediaType(in); }
};
