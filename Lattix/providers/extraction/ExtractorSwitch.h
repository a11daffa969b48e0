// The stored form of the graph-extraction switch: {"enabled": Bool}. The
// service keeps it in the state file "graph-extractor" of its data
// directory, and its extractor route takes it as the body of a switch
// request.
#pragma once

namespace platform::json {
class Encoder;
class Decoder;
}  // namespace platform::json

namespace lattix {

struct ExtractorSwitch {
  bool enabled = true;

  void encode(platform::json::Encoder& out) const;
  static ExtractorSwitch decode(const platform::json::Decoder& in);
  friend bool operator==(const ExtractorSwitch&, const ExtractorSwitch&) = default;
};

}  // namespace lattix
