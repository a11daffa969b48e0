#include "Quib/providers/StreamDelta.h"

#include "Quib/providers/VendorBody.h"
#include "platform/json/Decoder.h"
#include "platform/json/Json.h"

namespace quib {

void StreamDelta::encode(platform::json::Encoder& out) const {
  out.object()
      .field("role", role)
      .field("content", content)
      .field("orlanza", orlanza)
      .field("reasoning", reasoning)
      .field("finish_reason", finishReason);
}

StreamDelta StreamDelta::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.optional<std::string>("role"), object.optional<std::string>("content"),
          object.optional<LocalOrlanzaDiagnostics>("orlanza"), object.optional<std::string>("reasoning"),
          object.optional<std::string>("finish_reason")};
}

HostedStreamRejected::HostedStreamRejected(int status, std::string_view body)
    : std::runtime_error("Provider answered HTTP " + std::to_string(status) + ": " + vendorBodyPrefix(body)),
      status_(status),
      body_(vendorBodyPrefix(body)) {}

HostedStreamFailed HostedStreamFailed::cutOff() {
  return HostedStreamFailed("Provider stream ended before the reply was complete.");
}

HostedStreamFailed HostedStreamFailed::errorEvent(std::string_view payload) {
  return HostedStreamFailed("Provider stream reported an error: " + vendorBodyPrefix(payload));
}

}  // namespace quib
