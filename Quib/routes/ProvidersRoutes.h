// The provider routes: GET /v1/providers (which providers can answer a
// turn, with the on-device state and the catalogue's models on disk), POST
// /v1/providers/local/warm (choose and load the on-device chat model, in
// the background), and the on-device model routes under
// /v1/providers/local: which models are on disk (GET .../models?ids=a/b,c/d),
// fetching one (POST .../download) and deleting one (POST .../remove,
// behind the administrators' gate).
//
// GET .../models reads at most the first 16 ids of the comma-separated
// `ids` (blanks around each trimmed, empty ones dropped) and answers 400
// "<id> is not an on-device model id." for the first one that is not. A
// download answers at once with the state right after it was started; the
// caller polls GET .../models. A removal is refused 409 for the on-device
// chat model in use (or any model while one loads), a model the stack
// keeps, or one still downloading. The warm-up answers at once with the
// runner's state; an id without "/" or one of "tinker://" is refused 400.
//
// The runner must outlive the routes.
#pragma once

#include "Quib/local/LocalRunner.h"
#include "Kyr/trust/ProviderKeyStore.h"
#include "Quib/providers/LLMProvider.h"
#include "Quib/routes/StagedRoutes.h"

#include <memory>

namespace quib {

struct ProviderRouteServices {
  std::shared_ptr<LocalRunner> local;
  // The service's settings, read per request (models, default provider).
  EnvironmentSource environment;
  // Whether a hosted vendor's key is configured.
  const kyr::ProviderKeyStore* keys = nullptr;
};

// GET /v1/providers, POST /v1/providers/local/warm, GET
// /v1/providers/local/models and POST /v1/providers/local/download.
void registerProvidersRoutes(StagedRoutes& routes, const ProviderRouteServices& services);
// POST /v1/providers/local/remove.
void registerLocalModelRemovalRoute(StagedRoutes& routes, const ProviderRouteServices& services);

}  // namespace quib
