#include "Lattix/providers/extraction/ExtractorSwitch.h"

#include "platform/json/Json.h"

namespace lattix {

void ExtractorSwitch::encode(platform::json::Encoder& out) const { out.object().field("enabled", enabled); }

ExtractorSwitch ExtractorSwitch::decode(const platform::json::Decoder& in) {
  return {in.object().required<bool>("enabled")};
}

}  // namespace lattix
