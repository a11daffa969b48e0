// What the store's records need from both coders (JSON for HTTP bodies,
// property lists for state files): the forward declarations of the two
// encoder and decoder types, and the property-list form of a lane id (its
// text, lower-cased again on reading).
#pragma once

#include "Kyr/records/LaneID.h"
#include "platform/json/CodecFwd.h"
#include "platform/plist/Codec.h"

template <>
struct platform::plist::Codec<kyr::LaneID> {
  static void encode(Encoder& out, const kyr::LaneID& lane) { out.string(lane.rawValue()); }
  static kyr::LaneID decode(const Decoder& in) { return kyr::LaneID(in.string()); }
};

template <class T>
struct platform::plist::Codec<std::map<kyr::LaneID, T>> {
  static void encode(Encoder& out, const std::map<kyr::LaneID, T>& values) {
    auto object = out.object();
    for (const auto& [lane, value] : values) object.field(lane.rawValue(), value);
  }
  static std::map<kyr::LaneID, T> decode(const Decoder& in) {
    std::map<kyr::LaneID, T> values;
    in.object().forEach([&](std::string_view key, const Decoder& value) {
      values.insert_or_assign(kyr::LaneID(key), value.template decode<T>());
    });
    return values;
  }
};
