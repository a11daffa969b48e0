// The chat service's per-request context: who the stack-secret gate let in
// and who the bearer-token check authenticated, beside the HTTP server's own
// per-request context (logger, peer address, path parameters).
//
// The value rides in the core context as an attachment, so every
// middleware and route of one request sees the same one: the gate writes
// the caller fields, the authentication middleware the four authentication
// fields, and handlers read them with of(core). A request starts with
// everything absent and isLocalOnly false. Plain value; used by the one
// thread that serves the request.
#pragma once

#include "Kyr/home/KyrApp.h"
#include "Kyr/trust/StackIdentity.h"
#include "http/server/Context.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quib {

struct QuibRequestContext {
  // The largest request body the service accepts: 100 MiB.
  static constexpr std::uint64_t maxRequestBodySize = 104857600;

  // The authenticated user id, or for a local-only request the lane owner.
  std::optional<std::string> authUserId;
  // The bearer token that authenticated the request; absent when local-only.
  std::optional<std::string> authToken;
  std::optional<std::string> authDisplayName;
  // Admitted without a bearer token under the local-only grant.
  bool isLocalOnly = false;
  // Who presented the stack secret; absent on an open stack.
  std::optional<kyr::StackIdentity> callerIdentity;
  // The calling app when the identity is an app.
  std::optional<kyr::KyrApp> callerApp;

  // The context recorded in `core`, or a fresh one when none was.
  static QuibRequestContext of(const http::server::Context& core);
  // The context of `core` to fill in, made fresh on first use.
  static QuibRequestContext& in(http::server::Context& core);
};

}  // namespace quib
