#include "Quib/routes/RouteTable.h"

#include "Kyr/trust/StackSecret.h"
#include "Quib/api/ApiCoding.h"
#include "Quib/routes/HealthRoute.h"
#include "Quib/routes/StagedRoutes.h"

namespace quib {

void configureRoutes(http::server::Router& router, const RouteServices& services) {
  StagedRoutes routes(router);

  // Public: no bearer token needed.
  routes.get("/health", [stack = services.stack](const http::server::Request& request,
                                                 http::server::Context& context) {
    return routeAnswer(healthResponse(stack, request.headers.get(kyr::StackSecret::nonceHeaderName),
                                      request.headers.get(kyr::StackSecret::appHeaderName),
                                      kyr::StackMode::isLoopbackPeer(context.peer().address)));
  });
}

}  // namespace quib
