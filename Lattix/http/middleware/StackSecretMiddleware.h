// The gate in front of every route of a shared stack's memory service.
//
// In this order: "/health" passes untouched (it answers its own challenge);
// a POST of "/v1/search" without the "X-Morvane-Secret" field passes as a
// public reader; every other request must be addressed to a loopback name,
// come from a loopback peer and present a known secret, else it is refused
// with 421 "This server answers on loopback only" or 401 "Missing or wrong
// X-Morvane-Secret". An admitted request carries its identity to the routes
// (LattixRequestContext). Refusals are thrown as http::server::HttpError.
//
// Holds only the stack mode; requests pass through it in parallel.
#pragma once

#include "Kyr/trust/StackMode.h"
#include "http/server/Router.h"

#include <set>
#include <string>
#include <string_view>

namespace lattix {

class StackSecretMiddleware {
 public:
  static constexpr std::string_view healthPath = "/health";
  // Paths a caller without a secret may POST to as a public reader.
  static const std::set<std::string, std::less<>>& publicReads();

  explicit StackSecretMiddleware(kyr::StackMode mode) : mode_(std::move(mode)) {}

  http::server::Response handle(const http::server::Request& request, http::server::Context& context,
                                const http::server::Next& next) const;

  // As a router middleware.
  http::server::Middleware middleware() const;

 private:
  kyr::StackMode mode_;
};

}  // namespace lattix
