#include "Lattix/http/middleware/LoopbackOrigins.h"

#include "Kyr/trust/StackMode.h"
#include "http/server/Cors.h"
#include "http/server/HttpError.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace lattix {
namespace {

std::string lowerCased(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

bool changesState(std::string_view method) { return method != "GET" && method != "HEAD" && method != "OPTIONS"; }

}  // namespace

bool isLoopbackOrigin(std::string_view origin) {
  const std::string text = lowerCased(origin);
  std::string_view rest = text;
  if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  } else if (rest.starts_with("https://")) {
    rest.remove_prefix(8);
  } else {
    return false;
  }
  std::string_view host;
  std::string_view afterHost;
  if (rest.starts_with("[")) {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) return false;
    host = rest.substr(1, close - 1);
    afterHost = rest.substr(close + 1);
  } else {
    const auto colon = rest.find(':');
    host = rest.substr(0, colon);
    afterHost = colon == std::string_view::npos ? std::string_view() : rest.substr(colon);
  }
  // An origin is scheme, host and port only: anything else is no origin.
  if (!afterHost.empty()) {
    if (afterHost.front() != ':' || afterHost.size() == 1) return false;
    if (!std::all_of(afterHost.begin() + 1, afterHost.end(), [](unsigned char c) { return std::isdigit(c); })) {
      return false;
    }
  }
  return host == "localhost" || kyr::StackMode::isLoopbackPeer(host);
}

http::server::Middleware loopbackOriginsOnly() {
  http::server::CorsOptions options;
  options.acceptsOrigin = isLoopbackOrigin;
  options.originAnswer = http::server::CorsOptions::OriginAnswer::requestOrigin;
  options.allowedHeaders = {"Accept", "Authorization", "Content-Type", "Origin"};
  options.allowedMethods = {"GET", "POST", "OPTIONS"};
  options.allowCredentials = false;
  auto cors = http::server::cors(std::move(options));

  return [cors = std::move(cors)](const http::server::Request& request, http::server::Context& context,
                                  const http::server::Next& next) {
    const auto origin = request.headers.get("Origin");
    if (origin && changesState(request.method) && !isLoopbackOrigin(*origin)) {
      throw http::server::HttpError(403, "Cross-origin requests are accepted from loopback pages only");
    }
    return cors(request, context, next);
  };
}

}  // namespace lattix
