#include "Lattix/providers/extraction/ExtractorSwitch.h"

#include "platform/json/Json.h"
#include "platform/plist/Plist.h"

namespace lattix {

void ExtractorSwitch::encode(platform::json::Encoder& out) const { out.object().field("enabled", enabled); }

ExtractorSwitch ExtractorSwitch::decode(const platform::json::Decoder& in) {
  return {in.object().required<bool>("enabled")};
}

void ExtractorSwitch::encode(platform::plist::Encoder& out) const { out.object().field("enabled", enabled); }

ExtractorSwitch ExtractorSwitch::decode(const platform::plist::Decoder& in) {
  return {in.object().required<bool>("enabled")};
}

}  // namespace lattix
