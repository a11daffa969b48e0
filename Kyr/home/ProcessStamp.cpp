#include "Kyr/home/ProcessStamp.h"

#include "platform/json/Codec.h"

namespace kyr {

void ProcessStamp::encode(platform::json::Encoder& out) const {
  out.object().field("pid", pid).field("processStart", processStart);
}

ProcessStamp ProcessStamp::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::int32_t>("pid"), object.optional<std::uint64_t>("processStart")};
}

}  // namespace kyr
