// The stored form of the graph-extraction switch: {"enabled": Bool}. The
// service keeps it in the state file "graph-extractor" of its data
// directory (a property list), and its extractor route takes it, as JSON,
// as the body of a switch request.
#pragma once

#include "platform/json/CodecFwd.h"
#include "platform/plist/CodecFwd.h"

namespace lattix {

struct ExtractorSwitch {
  // The state file's key in the data directory.
  static constexpr const char* stateFileKey = "graph-extractor";

  bool enabled = true;

  void encode(platform::json::Encoder& out) const;
  static ExtractorSwitch decode(const platform::json::Decoder& in);
  void encode(platform::plist::Encoder& out) const;
  static ExtractorSwitch decode(const platform::plist::Decoder& in);
  friend bool operator==(const ExtractorSwitch&, const ExtractorSwitch&) = default;
};

}  // namespace lattix
