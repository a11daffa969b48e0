#include "Quib/routes/MetricsRoutes.h"

#include "Quib/routes/AuthMiddleware.h"
#include "http/server/HttpError.h"
#include "platform/crypto/Digest.h"

#include <cstdlib>

namespace quib {
namespace {

const std::string& region() {
  static const std::string value = [] {
    const char* set = std::getenv("QUIB_REGION");
    return std::string(set ? set : "unknown");
  }();
  return value;
}

std::string countryCode(const http::server::Request& request) {
  for (const char* header : {"CF-IPCountry", "CloudFront-Viewer-Country", "X-Country-Code"}) {
    const auto value = request.headers.get(header);
    if (!value) continue;
    const bool code = value->size() == 2 && std::isalpha(static_cast<unsigned char>((*value)[0])) &&
                      std::isalpha(static_cast<unsigned char>((*value)[1]));
    return code ? std::string(*value) : "unknown";
  }
  return "unknown";
}

bool sameText(std::string_view a, std::string_view b) {
  return platform::crypto::constantTimeEqual(
      std::span(reinterpret_cast<const std::uint8_t*>(a.data()), a.size()),
      std::span(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()));
}

}  // namespace

StageMiddleware requestCounter(std::shared_ptr<Metrics> metrics) {
  return [metrics = std::move(metrics)](const http::server::Request& request, http::server::Context& context,
                                        const RouteName& route, const http::server::Next& next) {
    auto response = next(request, context);
    if (response.status < 400 && !route.pattern.starts_with("/metrics") && !route.pattern.starts_with("/health")) {
      metrics->increment("quib.http.requests_total",
                         {{"route", route.pattern}, {"region", region()}, {"country_code", countryCode(request)}});
    }
    return response;
  };
}

void registerMetricsRoute(StagedRoutes& routes, std::shared_ptr<Metrics> metrics, kyr::StackMode stack,
                          std::shared_ptr<TokenValidator> validator) {
  routes.get("/metrics", [metrics = std::move(metrics), stack = std::move(stack), validator = std::move(validator)](
                             const http::server::Request& request, http::server::Context&) {
    const auto authorization = request.headers.get("Authorization");
    const char* token = std::getenv("METRICS_TOKEN");
    if (token && *token) {
      const auto presented = AuthMiddleware::bearerToken(authorization);
      if (!presented || !sameText(*presented, token)) throw http::server::HttpError(401, "Unauthorized");
    } else if (!stack.isLocal()) {
      try {
        AuthMiddleware::administrator(*validator, authorization);
      } catch (const http::server::HttpError&) {
        throw http::server::HttpError(401, "Unauthorized");
      }
    }
    auto response = http::server::Response::text(metrics->exposition());
    response.headers.set("Content-Type", "text/plain; version=0.0.4");
    return response;
  });
}

}  // namespace quib
