// The id of an app's storage lane.
//
// Held lower-cased, so ids read from a file or a request compare without
// regard to case. The empty id is "unscoped". In JSON a lane id is a string.
// Immutable value.
#pragma once

#include <string>
#include <string_view>

namespace platform::json {
class Encoder;
class Decoder;
}  // namespace platform::json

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
