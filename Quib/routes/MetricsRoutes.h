// The service's own measurements: the request counter in front of every
// route, and GET /metrics (server mode only) in the Prometheus text format.
//
// requestCounter counts each answered request below status 400 in
// "quib.http.requests_total" with the dimensions "route" (the route's
// pattern, never the raw path), "region" (QUIB_REGION as first read, else
// "unknown") and "country_code" (CF-IPCountry, CloudFront-Viewer-Country or
// X-Country-Code when it is two ASCII letters, else "unknown"); /health and
// /metrics are not counted. No client address is ever a dimension.
//
// GET /metrics: with METRICS_TOKEN set (read at every request) the request
// must carry "Authorization: Bearer <that token>" (compared in constant
// time); without it, a shared stack's secret (checked by the gate) or, on
// an open stack, an administrator's bearer token. Else 401
// "Unauthorized". Answer: 200, "text/plain; version=0.0.4".
//
// The metrics and the validator must outlive the routes; thread-safe.
#pragma once

#include "Kyr/trust/StackMode.h"
#include "Quib/providers/Metrics.h"
#include "Quib/routes/StagedRoutes.h"
#include "Quib/routes/TokenValidator.h"

#include <memory>

namespace quib {

StageMiddleware requestCounter(std::shared_ptr<Metrics> metrics);

void registerMetricsRoute(StagedRoutes& routes, std::shared_ptr<Metrics> metrics, kyr::StackMode stack,
                          std::shared_ptr<TokenValidator> validator);

}  // namespace quib
