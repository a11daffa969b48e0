#include "Kyr/records/LaneID.h"

#include "platform/unicode/CaseMapping.h"
#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

namespace kyr {

LaneID::LaneID(std::string_view rawValue) : rawValue_(platform::unicode::lowercased(rawValue)) {}

void LaneID::encode(platform::json::Encoder& out) const { out.string(rawValue_); }

LaneID LaneID::decode(const platform::json::Decoder& in) { return LaneID(in.string()); }

}  // namespace kyr
