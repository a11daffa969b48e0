#include "Quib/routes/HealthRoute.h"

#include "platform/json/Json.h"
#include "platform/time/Timestamp.h"

#include <chrono>

namespace quib {

void HealthResponse::encode(platform::json::Encoder& out) const {
  out.object()
      .field("status", status)
      .field("timestamp", timestamp)
      .field("stack", stack)
      .field("proof", proof)
      .field("app", app)
      .field("contract", contract)
      .field("label", label);
}

HealthResponse HealthResponse::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  HealthResponse response;
  response.status = object.required<std::string>("status");
  response.timestamp = object.required<std::string>("timestamp");
  response.stack = object.required<std::string>("stack");
  response.proof = object.optional<std::string>("proof");
  response.app = object.optional<std::string>("app");
  response.contract = object.required<std::int64_t>("contract");
  response.label = object.optional<std::string>("label");
  return response;
}

HealthResponse healthResponse(const kyr::StackMode& stack, std::optional<std::string_view> nonce,
                              std::optional<std::string_view> requestedApp, bool loopbackPeer) {
  const auto answer = stack.healthAnswer(loopbackPeer ? nonce : std::nullopt, requestedApp);
  HealthResponse response;
  response.status = "healthy";
  response.timestamp = platform::time::formatISO8601(std::chrono::system_clock::now());
  response.stack = answer.stack;
  response.proof = answer.proof;
  if (answer.app) response.app = answer.app->rawValue();
  response.contract = answer.contract;
  response.label = answer.label;
  return response;
}

}  // namespace quib
