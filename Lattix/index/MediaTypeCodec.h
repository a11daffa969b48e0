// MediaType in JSON: its raw value; any other text fails decoding.
#pragma once

#include "Lattix/index/MediaType.h"
#include "platform/json/Codec.h"

#include <string>

template <>
struct platform::json::Codec<lattix::MediaType> {
  static void encode(Encoder& out, lattix::MediaType value) { out.string(lattix::rawValue(value)); }
  static lattix::MediaType decode(const Decoder& in) {
    const auto raw = in.string();
    const auto type = lattix::mediaTypeFromRawValue(raw);
    if (!type) in.failCorrupted("Cannot initialize MediaType from invalid String value " + raw);
    return *type;
  }
};
