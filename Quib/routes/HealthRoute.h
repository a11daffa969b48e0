// GET /health: the chat service is up and, when the caller sends a nonce
// from this machine, proof that it belongs to the caller's stack (an HMAC
// over the nonce keyed by the secret of the identity "X-Kyr-App" names).
//
// Answer, always 200: {"status": "healthy", "timestamp": ISO 8601 UTC,
// "stack": "open" | "proof", "proof" and "app" (only with a proof),
// "contract": 1, "label" (when the stack has one)}. Missing or malformed
// headers only take the proof away. A challenge from another machine gets
// no proof: it would let that machine pass for the stack's own service.
#pragma once

#include "Kyr/trust/StackMode.h"
#include "http/server/Router.h"
#include "platform/json/CodecFwd.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quib {

struct HealthResponse {
  std::string status;
  std::string timestamp;
  std::string stack;
  std::optional<std::string> proof;
  std::optional<std::string> app;
  std::int64_t contract = 0;
  std::optional<std::string> label;

  void encode(platform::json::Encoder& out) const;
  static HealthResponse decode(const platform::json::Decoder& in);
};

// The answer to a request carrying these headers, from a peer that is on
// this machine or not.
HealthResponse healthResponse(const kyr::StackMode& stack, std::optional<std::string_view> nonce,
                              std::optional<std::string_view> requestedApp, bool loopbackPeer);

}  // namespace quib
