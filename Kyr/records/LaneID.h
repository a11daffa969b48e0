// The id of an app's storage lane.
//
// Held lower-cased, so ids read from a file or a request compare without
// regard to case. The empty id is "unscoped". In JSON a lane id is a string,
// and a map keyed by lane ids is an object whose member names are the ids.
// Immutable value.
#pragma once

#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace kyr {

class LaneID {
 public:
  explicit LaneID(std::string_view rawValue);

  static LaneID unscoped() { return LaneID(""); }

  const std::string& rawValue() const noexcept { return rawValue_; }
  bool isUnscoped() const noexcept { return rawValue_.empty(); }
  // The id, or "unscoped" for the empty id.
  std::string description() const { return isUnscoped() ? "unscoped" : rawValue_; }

  void encode(platform::json::Encoder& out) const;
  static LaneID decode(const platform::json::Decoder& in);

  friend bool operator==(const LaneID&, const LaneID&) = default;
  friend auto operator<=>(const LaneID&, const LaneID&) = default;

 private:
  std::string rawValue_;
};

}  // namespace kyr

template <>
struct std::hash<kyr::LaneID> {
  std::size_t operator()(const kyr::LaneID& id) const noexcept { return std::hash<std::string>{}(id.rawValue()); }
};

template <class T>
struct platform::json::Codec<std::map<kyr::LaneID, T>> {
  static void encode(Encoder& out, const std::map<kyr::LaneID, T>& values) {
    auto object = out.object();
    for (const auto& [id, value] : values) object.field(id.rawValue(), value);
  }
  static std::map<kyr::LaneID, T> decode(const Decoder& in) {
    std::map<kyr::LaneID, T> values;
    in.object().forEach([&](std::string_view key, const Decoder& value) {
      values.insert_or_assign(kyr::LaneID(key), value.template decode<T>());
    });
    return values;
  }
};
