#include "http/server/Router.h"

#include "http/server/HttpError.h"

#include <spdlog/logger.h>

#include <map>

namespace http::server {
namespace {

// "/v1/items/7" -> {"v1", "items", "7"}; "/v1/" -> {"v1", ""}.
std::vector<std::string_view> splitPath(std::string_view path) {
  std::vector<std::string_view> segments;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  for (;;) {
    const auto slash = path.find('/');
    segments.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return segments;
    path.remove_prefix(slash + 1);
  }
}

bool isParameter(std::string_view segment) { return segment.size() > 1 && segment.front() == ':'; }

// Whether a comma-separated header value lists `token`.
bool listsToken(std::optional<std::string_view> value, std::string_view token) {
  if (!value) return false;
  std::string_view rest = *value;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (equalsIgnoringCase(item, token)) return true;
  }
  return false;
}

Response answerError(const Request& request, Context& context) {
  return responseForError(std::current_exception(), [&](std::string_view text) {
    context.logger().error("{} {} failed: {}", request.method, request.path, text);
  });
}

}  // namespace

bool isWebSocketUpgrade(const Request& request) {
  return request.method == "GET" && listsToken(request.headers.get("Upgrade"), "websocket") &&
         listsToken(request.headers.get("Connection"), "upgrade") && request.headers.contains("Sec-WebSocket-Key") &&
         request.headers.contains("Sec-WebSocket-Version");
}

void Router::use(Middleware middleware) { middleware_.push_back(std::move(middleware)); }

void Router::add(std::string method, std::string pattern, Handler handler) {
  Route route{std::move(method), {}, std::move(handler)};
  for (auto segment : splitPath(pattern)) route.segments.emplace_back(segment);
  routes_.push_back(std::move(route));
}

void Router::webSocket(std::string pattern, WebSocketHandler session, WebSocketOptions options) {
  get(std::move(pattern), [session = std::move(session), options](const Request& request, Context& context) {
    if (!isWebSocketUpgrade(request)) {
      Response refusal = Response::error(426, reasonPhrase(426));
      refusal.headers.set("Upgrade", "websocket");
      return refusal;
    }
    Response upgrade = Response::empty(101);
    upgrade.webSocketSession = [session, request, context](WebSocket& socket) mutable {
      session(request, context, socket);
    };
    upgrade.webSocketOptions = options;
    return upgrade;
  });
}

Response Router::handle(const Request& request, Context& context) const { return runFrom(0, request, context); }

Response Router::runFrom(std::size_t middlewareIndex, const Request& request, Context& context) const {
  if (middlewareIndex == middleware_.size()) return dispatch(request, context);
  const Next next = [this, middlewareIndex](const Request& forwarded, Context& forwardedContext) {
    return runFrom(middlewareIndex + 1, forwarded, forwardedContext);
  };
  try {
    return middleware_[middlewareIndex](request, context, next);
  } catch (...) {
    return answerError(request, context);
  }
}

Response Router::dispatch(const Request& request, Context& context) const {
  const auto segments = splitPath(request.path);
  for (const auto& route : routes_) {
    if (route.method != request.method || route.segments.size() != segments.size()) continue;
    std::map<std::string, std::string, std::less<>> parameters;
    bool matches = true;
    for (std::size_t i = 0; i < segments.size() && matches; ++i) {
      if (isParameter(route.segments[i]) && !segments[i].empty()) {
        parameters.emplace(route.segments[i].substr(1), percentDecode(segments[i]));
      } else {
        matches = route.segments[i] == segments[i];
      }
    }
    if (!matches) continue;
    context.setParameters(std::move(parameters));
    try {
      return route.handler(request, context);
    } catch (...) {
      return answerError(request, context);
    }
  }
  return Response::error(404, reasonPhrase(404));
}

}  // namespace http::server
