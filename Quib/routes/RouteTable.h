// The chat service's HTTP routes, put on the main router in a fixed order.
//
// Public routes come first (GET /health); the bearer-token authentication
// then guards every route registered after it, and the admin gate the
// administrative routes after that, so the order of registration decides
// every route's checks (StagedRoutes). The router's own middleware (the
// stack gate) is installed by the caller before this runs.
//
// Called once, on the start-up thread, before the server starts; the
// services must outlive the server.
#pragma once

#include "Kyr/trust/StackMode.h"
#include "http/server/Router.h"

namespace quib {

struct RouteServices {
  kyr::StackMode stack;
};

void configureRoutes(http::server::Router& router, const RouteServices& services);

}  // namespace quib
