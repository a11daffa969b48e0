// The memory service's per-call HTTP context: who the stack-secret gate let
// in, beside the HTTP server's own per-call context (the core: the call's
// logger, peer, matched path parameters), and how the service's calls read
// request bodies and write answers.
//
// The value rides in the core context as an attachment, so every
// middleware and route of one call sees the same one: the gate fills it in
// with in(core), routes and the lane resolver read it with of(core). A call
// starts with no caller identity and not as a public reader; the setters
// only store. Plain value; used by the one thread that serves the call.
#pragma once

#include "Kyr/trust/StackIdentity.h"
#include "http/server/Context.h"
#include "platform/json/Options.h"

#include <cstdint>
#include <optional>

namespace lattix {

struct LattixRequestContext {
  // The largest request body the service accepts: 100 MiB.
  static constexpr std::uint64_t maxRequestBodySize = 104857600;

  // The caller whose secret the gate admitted; none on an open stack, and
  // for a call let through without a secret.
  std::optional<kyr::StackIdentity> callerIdentity;
  // Set for a call the gate let through without a secret as a public read.
  bool publicReader = false;

  // The context recorded in `core`, or a fresh one when none was.
  static LattixRequestContext of(const http::server::Context& core);
  // The context of `core` to fill in, made fresh on first use.
  static LattixRequestContext& in(http::server::Context& core);

  // Request bodies are JSON with ISO 8601 dates (whole seconds, "Z") and
  // binary values as standard Base64; answers are compact JSON with the
  // same dates, members in the order the record writes them.
  static const platform::json::ReadOptions& requestDecoding();
  static const platform::json::WriteOptions& responseEncoding();
};

}  // namespace lattix
