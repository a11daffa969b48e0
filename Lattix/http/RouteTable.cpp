#include "Lattix/http/RouteTable.h"

#include "Lattix/http/middleware/LoopbackOrigins.h"
#include "Lattix/http/middleware/StackSecretMiddleware.h"

namespace lattix {

void configureRoutes(http::server::Router& router, const RouteServices& services) {
  if (services.stack.isLocal()) {
    router.use(StackSecretMiddleware(services.stack).middleware());
  } else {
    router.use(loopbackOriginsOnly());
  }

  registerHealthRoute(
      router, services.stack,
      [provider = services.embeddingProvider]() -> std::optional<HealthEmbedder> {
        return HealthEmbedder::make(*provider, std::nullopt);
      },
      services.extractorStatus);
}

}  // namespace lattix
