#include "Kyr/trust/ProviderKeyRecord.h"

#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

namespace kyr {

void ProviderKeyRecord::encode(platform::json::Encoder& out) const {
  out.object()
      .field("value", value)
      .field("source", std::string(source == Source::account ? "account" : "typed"))
      .field("writtenBy", writtenBy)
      .field("updatedAt", updatedAt);
}

ProviderKeyRecord ProviderKeyRecord::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  const auto readSource = [&] {
    const auto source = object.member("source");
    const std::string text = source.string();
    if (text == "typed") return Source::typed;
    if (text == "account") return Source::account;
    source.failCorrupted("Cannot initialize Source from invalid String value " + text);
  };
  return {
      .value = object.required<std::string>("value"),
      .source = readSource(),
      .writtenBy = object.required<StackIdentity>("writtenBy"),
      .updatedAt = object.required<platform::time::Timestamp>("updatedAt"),
  };
}

}  // namespace kyr
