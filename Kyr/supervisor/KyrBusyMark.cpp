#include "Kyr/supervisor/KyrBusyMark.h"

#include "platform/json/Codec.h"

namespace kyr {

void KyrBusyMark::encode(platform::json::Encoder& out) const {
  out.object().field("app", app).field("process", process).field("since", since).field("expiresAt", expiresAt);
}

KyrBusyMark KyrBusyMark::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<KyrApp>("app"), object.required<ProcessStamp>("process"),
          object.required<platform::time::Timestamp>("since"),
          object.required<platform::time::Timestamp>("expiresAt")};
}

}  // namespace kyr
