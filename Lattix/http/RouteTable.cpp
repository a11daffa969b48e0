#include "Lattix/http/RouteTable.h"

#include "Lattix/http/middleware/LoopbackAuthority.h"
#include "Lattix/http/middleware/LoopbackOrigins.h"
#include "Lattix/http/middleware/StackSecretMiddleware.h"
#include "Lattix/http/routes/AvailabilityRoute.h"
#include "Lattix/http/routes/BatchEmbeddingsRoute.h"
#include "Lattix/http/routes/ExtractorRoutes.h"
#include "Lattix/http/routes/GraphAdminRoutes.h"
#include "Lattix/http/routes/GraphRoute.h"
#include "Lattix/http/routes/LibraryRoutes.h"
#include "Lattix/http/routes/SearchRoute.h"
#include "Lattix/http/routes/StatsRoute.h"

namespace lattix {

void configureRoutes(http::server::Router& router, const RouteServices& services) {
  if (services.stack.isLocal()) {
    router.use(StackSecretMiddleware(services.stack).middleware());
  } else {
    router.use(loopbackAuthorityOnly());
    router.use(loopbackOriginsOnly());
  }

  registerHealthRoute(
      router, services.stack,
      [provider = services.embeddingProvider, database = services.database]() -> std::optional<HealthEmbedder> {
        return HealthEmbedder::make(*provider, database->indexState());
      },
      [gate = services.extractorGate, relations = services.codeRelations]() -> std::optional<ExtractorStatus> {
        return currentExtractorStatus(*gate, relations.get());
      });
  registerExtractorRoutes(router, services.extractorGate, services.codeRelations, services.stack);
  registerSearchRoute(router, services.database, services.embeddingProvider, services.resolver, services.stack);
  registerBatchEmbeddingsRoute(router, services.database, services.embeddingProvider, services.extractorGate,
                               services.resolver, services.stack);
  registerLibraryRoute(router, services.database, services.resolver, services.stack);
  registerGraphRoute(router, services.database, services.embeddingProvider, services.resolver, services.stack);
  registerGraphAdminRoutes(router, services.database, services.embeddingProvider, services.extractorGate,
                           services.resolver, services.stack, services.logger);
  registerStatsRoute(router, services.database, services.resolver, services.stack);
  if (services.registrationClient) {
    registerAvailabilityRoute(router, services.registrationClient, services.stack);
  }
}

}  // namespace lattix
