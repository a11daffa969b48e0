#include "Kyr/home/KyrLayout.h"

#include "platform/json/Codec.h"

namespace kyr {

void KyrLayout::encode(platform::json::Encoder& out) const {
  out.object().field("version", version).field("createdBy", createdBy).field("createdAt", createdAt);
}

KyrLayout KyrLayout::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  return {
      .version = object.required<std::int64_t>("version"),
      .createdBy = object.required<StackIdentity>("createdBy"),
      .createdAt = object.required<platform::time::Timestamp>("createdAt"),
  };
}

}  // namespace kyr
