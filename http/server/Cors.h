#pragma once

// Cross-origin resource sharing as a middleware. A request with an Origin
// field that the options accept gets the Access-Control-* answer fields; a
// preflight (OPTIONS with Access-Control-Request-Method) from such an origin
// is answered 204 right here. Requests without an Origin, and requests from
// origins the options do not accept, pass through untouched, so a browser
// withholds the answer from the page.

#include "http/server/Router.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace http::server {

struct CorsOptions {
  enum class OriginAnswer {
    wildcard,       // Access-Control-Allow-Origin: *
    requestOrigin,  // the request's own origin, with Vary: Origin
  };

  // Which origins get CORS answers; unset accepts every origin.
  std::function<bool(std::string_view origin)> acceptsOrigin;
  OriginAnswer originAnswer = OriginAnswer::wildcard;
  std::vector<std::string> allowedHeaders;
  std::vector<std::string> allowedMethods;
  std::vector<std::string> exposedHeaders;
  bool allowCredentials = false;
  std::optional<std::chrono::seconds> maxAge;
};

Middleware cors(CorsOptions options);

}  // namespace http::server
