// The on-device model routes under /v1/providers/local: which models are on
// disk (GET .../models?ids=a/b,c/d), fetching one (POST .../download) and
// deleting one (POST .../remove, behind the administrators' gate).
//
// GET .../models reads at most the first 16 ids of the comma-separated
// `ids` (blanks around each trimmed, empty ones dropped) and answers 400
// "<id> is not an on-device model id." for the first one that is not. A
// download answers at once with the state right after it was started; the
// caller polls GET .../models. A removal is refused 409 for the on-device
// chat model in use, a model the stack keeps, or one still downloading.
//
// The store must outlive the routes.
#pragma once

#include "Quib/local/LocalRunner.h"
#include "Quib/providers/LLMProvider.h"
#include "Quib/routes/StagedRoutes.h"

#include <memory>

namespace quib {

struct LocalModelRouteServices {
  std::shared_ptr<LocalModelStore> store;
  // The service's settings, read per request for the current on-device model.
  EnvironmentSource environment;
};

// GET /v1/providers/local/models and POST /v1/providers/local/download.
void registerLocalModelRoutes(StagedRoutes& routes, const LocalModelRouteServices& services);
// POST /v1/providers/local/remove.
void registerLocalModelRemovalRoute(StagedRoutes& routes, const LocalModelRouteServices& services);

}  // namespace quib
