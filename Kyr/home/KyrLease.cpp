#include "Kyr/home/KyrLease.h"

#include "platform/json/Codec.h"

namespace kyr {

void KyrLease::encode(platform::json::Encoder& out) const {
  out.object()
      .field("identity", identity)
      .field("process", process)
      .field("pinned", pinned)
      .field("acquiredAt", acquiredAt);
}

KyrLease KyrLease::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<StackIdentity>("identity"), object.required<ProcessStamp>("process"),
          object.required<bool>("pinned"), object.required<platform::time::Timestamp>("acquiredAt")};
}

}  // namespace kyr
