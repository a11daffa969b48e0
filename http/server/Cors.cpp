#include "http/server/Cors.h"

#include <memory>

namespace http::server {
namespace {

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const auto& item : items) {
    if (!text.empty()) text += ", ";
    text += item;
  }
  return text;
}

void addOriginFields(Headers& headers, const CorsOptions& options, std::string_view origin) {
  if (options.originAnswer == CorsOptions::OriginAnswer::wildcard) {
    headers.set("Access-Control-Allow-Origin", "*");
  } else {
    headers.set("Access-Control-Allow-Origin", std::string(origin));
    headers.add("Vary", "Origin");
  }
  if (options.allowCredentials) headers.set("Access-Control-Allow-Credentials", "true");
}

}  // namespace

Middleware cors(CorsOptions options) {
  auto shared = std::make_shared<const CorsOptions>(std::move(options));
  return [options = std::move(shared)](const Request& request, Context& context, const Next& next) {
    const auto origin = request.headers.get("Origin");
    if (!origin || (options->acceptsOrigin && !options->acceptsOrigin(*origin))) return next(request, context);

    if (request.method == "OPTIONS" && request.headers.contains("Access-Control-Request-Method")) {
      Response preflight = Response::empty(204);
      addOriginFields(preflight.headers, *options, *origin);
      if (!options->allowedHeaders.empty()) {
        preflight.headers.set("Access-Control-Allow-Headers", joined(options->allowedHeaders));
      }
      if (!options->allowedMethods.empty()) {
        preflight.headers.set("Access-Control-Allow-Methods", joined(options->allowedMethods));
      }
      if (options->maxAge) preflight.headers.set("Access-Control-Max-Age", std::to_string(options->maxAge->count()));
      return preflight;
    }

    Response response = next(request, context);
    addOriginFields(response.headers, *options, *origin);
    if (!options->exposedHeaders.empty()) {
      response.headers.set("Access-Control-Expose-Headers", joined(options->exposedHeaders));
    }
    return response;
  };
}

}  // namespace http::server
