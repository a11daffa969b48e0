// The chat service's HTTP routes, put on the main router in a fixed order.
//
// Every route is counted (requestCounter). Public routes come first (GET
// /health, GET /metrics in server mode, GET /v1/stats); the bearer-token authentication
// then guards every route registered after it (the chat completions, the
// personalities, the placeholder routes of the conversation opener, the
// on-device model listing and download), and the admin gate the
// administrative routes after those (the replacement of the personalities,
// the removal of an on-device model), so the order of registration decides every
// route's checks (StagedRoutes). The router's
// own middleware (the stack gate) is installed by the caller before this
// runs.
//
// Called once, on the start-up thread, before the server starts; the
// services must outlive the server.
#pragma once

#include "Kyr/records/KyrLaneRegistry.h"
#include "Kyr/trust/StackMode.h"
#include "Quib/routes/ChatCompletionsRoute.h"
#include "Quib/memory/LattixFanout.h"
#include "Quib/providers/Metrics.h"
#include "Quib/routes/PersonalitiesRoutes.h"
#include "Quib/routes/ProvidersRoutes.h"
#include "Quib/routes/TokenValidator.h"
#include "http/server/Router.h"

#include <memory>

namespace quib {

struct RouteServices {
  kyr::StackMode stack;
  // The lanes of a shared stack; null without.
  std::shared_ptr<kyr::KyrLaneRegistry> lanes;
  std::shared_ptr<TokenValidator> tokens;
  std::shared_ptr<PersonalityStore> personalities;
  std::shared_ptr<LattixFanout> fanout;
  std::shared_ptr<Metrics> metrics;
  // Serves GET /metrics.
  bool serverMode = false;
  ChatRouteServices chat;
  // The on-device runner with its model store; the provider routes are
  // left out without one.
  std::shared_ptr<LocalRunner> local;
};

void configureRoutes(http::server::Router& router, const RouteServices& services);

}  // namespace quib
