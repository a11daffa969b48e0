#include "Quib/routes/AuthMiddleware.h"

#include "Quib/routes/LocalOnlyGrant.h"
#include "Quib/routes/QuibRequestContext.h"
#include "http/server/HttpError.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace quib {
namespace {

http::server::HttpError missingToken() { return http::server::HttpError(401, "Missing Authorization: Bearer token"); }

std::string lowercased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// ADMIN_USER_ID as first read, lower-cased; empty when unset.
const std::string& administratorId() {
  static const std::string id = [] {
    const char* value = std::getenv("ADMIN_USER_ID");
    return lowercased(value ? value : "");
  }();
  return id;
}

}  // namespace

std::optional<std::string> AuthMiddleware::bearerToken(std::optional<std::string_view> authorization) {
  constexpr std::string_view scheme = "Bearer ";
  if (!authorization || !authorization->starts_with(scheme) || authorization->size() == scheme.size()) {
    return std::nullopt;
  }
  return std::string(authorization->substr(scheme.size()));
}

StageMiddleware AuthMiddleware::authentication(std::shared_ptr<TokenValidator> validator, LaneOwner laneOwner) {
  return [validator = std::move(validator), laneOwner = std::move(laneOwner)](
             const http::server::Request& request, http::server::Context& context, const RouteName& route,
             const http::server::Next& next) {
    auto& quib = QuibRequestContext::in(context);
    if (const auto authorization = request.headers.get("Authorization")) {
      const auto token = bearerToken(authorization);
      if (!token) throw missingToken();
      const auto user = validator->validate(*token);
      quib.authUserId = user.userId;
      quib.authToken = *token;
      quib.authDisplayName = user.displayName;
      quib.isLocalOnly = false;
      return next(request, context);
    }
    if (!quib.callerIdentity) throw missingToken();
    const LocalOnlyGrant::Route key{route.method, route.pattern};
    std::optional<std::string> owner;
    if (const auto& app = quib.callerIdentity->app()) {
      if (LocalOnlyGrant::routes().contains(key)) owner = laneOwner(*app).rawValue();
    } else if (LocalOnlyGrant::stackRoutes().contains(key)) {
      owner = kyr::KyrOwner::local().rawValue();
    }
    if (!owner) throw missingToken();
    quib.authUserId = *owner;
    quib.authToken.reset();
    quib.authDisplayName.reset();
    quib.isLocalOnly = true;
    return next(request, context);
  };
}

TokenValidator::ValidatedUser AuthMiddleware::administrator(TokenValidator& validator,
                                                            std::optional<std::string_view> authorization) {
  const auto token = bearerToken(authorization);
  if (!token) throw missingToken();
  const auto user = validator.validate(*token);
  if (administratorId().empty() || lowercased(user.userId) != administratorId()) {
    throw http::server::HttpError(403, "Admin access required");
  }
  return user;
}

StageMiddleware AuthMiddleware::administrators(std::shared_ptr<TokenValidator> validator) {
  return [validator = std::move(validator)](const http::server::Request& request, http::server::Context& context,
                                            const RouteName&, const http::server::Next& next) {
    const auto authorization = request.headers.get("Authorization");
    const auto user = administrator(*validator, authorization);
    auto& quib = QuibRequestContext::in(context);
    quib.authUserId = user.userId;
    quib.authToken = bearerToken(authorization);
    return next(request, context);
  };
}

}  // namespace quib
