// Who a request acts for, established for every route registered after the
// public ones, and the gate of the administrative routes.
//
// authentication: with an "Authorization" header, it must read
// "Bearer <token>" (this letter case, a non-empty token; else 401 "Missing
// Authorization: Bearer token"), and the token is validated (its refusals
// pass through); the request then acts as that user, on every route.
// Without the header, an app admitted by its stack secret acts as its
// lane's owner on the routes of LocalOnlyGrant::routes(), the stack itself
// as "kyr-local" on LocalOnlyGrant::stackRoutes(); anything else gets the
// same 401. The result is written to QuibRequestContext.
//
// administrators: the bearer token again (a local-only grant never reaches
// an administrative route), and its user must be ADMIN_USER_ID (read once,
// compared in lower case); else 403 "Admin access required".
//
// Refusals are thrown as http::server::HttpError. The middleware share the
// validator, which must outlive the routes; safe from any thread.
#pragma once

#include "Kyr/home/KyrApp.h"
#include "Kyr/home/KyrOwner.h"
#include "Quib/routes/StagedRoutes.h"
#include "Quib/routes/TokenValidator.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quib {

struct AuthMiddleware {
  AuthMiddleware() = delete;

  using LaneOwner = std::function<kyr::KyrOwner(const kyr::KyrApp&)>;

  // The token of an "Authorization" value, or nothing when it is not
  // "Bearer " followed by at least one character.
  static std::optional<std::string> bearerToken(std::optional<std::string_view> authorization);

  // The administrator that the "Authorization" value names; throws the 401
  // and 403 refusals of the administrators' gate, or the validator's.
  static TokenValidator::ValidatedUser administrator(TokenValidator& validator,
                                                     std::optional<std::string_view> authorization);

  static StageMiddleware authentication(std::shared_ptr<TokenValidator> validator, LaneOwner laneOwner);
  static StageMiddleware administrators(std::shared_ptr<TokenValidator> validator);
};

}  // namespace quib
