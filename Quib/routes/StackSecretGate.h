// The first gate in front of every route of the chat service.
//
// On a shared stack: "/health" passes untouched (it answers its own
// challenge); every other request must be addressed to a loopback name,
// come from a loopback peer and present a known "X-Morvane-Secret", else it
// is refused with 421 "This server answers on loopback only" or 401
// "Missing or wrong X-Morvane-Secret". An admitted request carries its
// identity (and app) to the routes in QuibRequestContext.
//
// On an open stack (no stack home) the gate is the CORS front instead: any
// origin, the headers "Accept", "Authorization", "Content-Type", "Origin",
// "User-Agent" and "X-Requested-With", the methods GET, POST, DELETE and
// OPTIONS, no credentials; every request reaches the routes with no
// identity.
//
// Refusals are thrown as http::server::HttpError. Holds only the stack
// mode; requests pass through it in parallel.
#pragma once

#include "Kyr/trust/StackMode.h"
#include "http/server/Router.h"

#include <string_view>

namespace quib {

struct StackSecretGate {
  StackSecretGate() = delete;

  static constexpr std::string_view healthPath = "/health";

  // The gate for `mode`: the secret check when shared, CORS when open.
  static http::server::Middleware middleware(kyr::StackMode mode);
};

}  // namespace quib
