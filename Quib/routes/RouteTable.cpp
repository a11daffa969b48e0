#include "Quib/routes/RouteTable.h"

#include "Kyr/trust/StackSecret.h"
#include "Quib/api/ApiCoding.h"
#include "Quib/routes/AuthMiddleware.h"
#include "Quib/routes/CompleteRoute.h"
#include "Quib/routes/HealthRoute.h"
#include "Quib/routes/MetricsRoutes.h"
#include "Quib/routes/StagedRoutes.h"
#include "Quib/routes/StatsRoute.h"
#include "http/server/HttpError.h"

namespace quib {
namespace {

// The conversation opener's routes answer 503 until the memory nodes can
// serve them.
void registerOdreyRoutes(StagedRoutes& routes) {
  for (const char* path : {"/v1/odrey/open", "/v1/odrey/proactive", "/v1/odrey/interject", "/v1/odrey/bridge"}) {
    routes.post(path, [](const http::server::Request&, http::server::Context&) -> http::server::Response {
      throw http::server::HttpError(503, "Odrey requires Lattix-hosted HNSW graph — not yet implemented");
    });
  }
}

}  // namespace

void configureRoutes(http::server::Router& router, const RouteServices& services) {
  StagedRoutes routes(router);
  routes.use(requestCounter(services.metrics));

  // Public: no bearer token needed.
  routes.get("/health", [stack = services.stack](const http::server::Request& request,
                                                 http::server::Context& context) {
    return routeAnswer(healthResponse(stack, request.headers.get(kyr::StackSecret::nonceHeaderName),
                                      request.headers.get(kyr::StackSecret::appHeaderName),
                                      kyr::StackMode::isLoopbackPeer(context.peer().address)));
  });
  if (services.serverMode) registerMetricsRoute(routes, services.metrics, services.stack, services.tokens);
  registerStatsRoute(routes, services.chat.core, services.fanout);

  // Authenticated: a bearer token, or the local-only grant of an app or of
  // the stack.
  AuthMiddleware::LaneOwner laneOwner = &kyr::KyrOwner::app;
  if (services.lanes) {
    laneOwner = [lanes = services.lanes](const kyr::KyrApp& app) { return lanes->owner(app); };
  }
  routes.use(AuthMiddleware::authentication(services.tokens, std::move(laneOwner)));
  registerChatCompletionsRoute(routes, services.chat);
  registerCompleteRoute(routes, services.chat.modelProvider, services.chat.keys, services.chat.environment);
  registerPersonalitiesRoute(routes, services.personalities);
  registerOdreyRoutes(routes);
  const ProviderRouteServices providers{services.local, services.chat.environment, &services.chat.keys};
  if (providers.local) registerProvidersRoutes(routes, providers);

  // Administrators only.
  routes.use(AuthMiddleware::administrators(services.tokens));
  registerAdminPersonalitiesRoute(routes, services.personalities);
  if (providers.local) registerLocalModelRemovalRoute(routes, providers);
}

}  // namespace quib
