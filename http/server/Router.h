#pragma once

// Maps requests to handlers by method and path, behind an ordered chain of
// middleware.
//
// Handler model: handlers and middleware are plain synchronous functions.
// The server calls them on its pool of threads, the same threads that do the
// network I/O; each connection is served in order on a strand of its own.
// A handler may block (on a database, on an outside vendor): it then holds
// one pool thread and its own connection, while the other connections go on
// on the other threads. Long-lived answers do not hold a pool thread: an
// event stream's producer and a WebSocket session each get a thread of
// their own.
//
// Middleware run in the order they were added, the first added outermost,
// around every request, including those that match no route. Each receives
// the request, its context and `next`, and returns a response: the one from
// `next`, a changed copy of it, or its own (a refusal, a preflight answer).
// A middleware or handler that throws is answered by `responseForError`
// (Response.h): an HttpError with its status, a body that did not decode
// with 400, anything else with 500. The error becomes
// that response where it was thrown, so the middleware outside see every
// answer as a response (and can, say, add CORS fields to refusals).
//
// Patterns are paths whose segments may be parameters: "/v1/items/:id"
// matches "/v1/items/7" with parameter "id" = "7". Matching is exact: a
// trailing slash or an extra segment makes another path. Routes are tried in
// registration order. A request that matches no route gets 404 with the
// JSON error body.
//
// The route table is set up before the server starts and read-only after;
// `handle` may then run on many threads at once.

#include "http/server/Context.h"
#include "http/server/Request.h"
#include "http/server/Response.h"
#include "http/server/WebSocket.h"

#include <functional>
#include <string>
#include <vector>

namespace http::server {

using Handler = std::function<Response(const Request&, Context&)>;
using Next = Handler;
using Middleware = std::function<Response(const Request&, Context&, const Next& next)>;
// Runs once a WebSocket upgrade was accepted; the request is the upgrade
// request, the context the one middleware prepared.
using WebSocketHandler = std::function<void(const Request&, Context&, WebSocket&)>;

class Router {
 public:
  void use(Middleware middleware);

  void add(std::string method, std::string pattern, Handler handler);
  void get(std::string pattern, Handler handler) { add("GET", std::move(pattern), std::move(handler)); }
  void post(std::string pattern, Handler handler) { add("POST", std::move(pattern), std::move(handler)); }
  void put(std::string pattern, Handler handler) { add("PUT", std::move(pattern), std::move(handler)); }
  void patch(std::string pattern, Handler handler) { add("PATCH", std::move(pattern), std::move(handler)); }
  void del(std::string pattern, Handler handler) { add("DELETE", std::move(pattern), std::move(handler)); }

  // A GET route that upgrades to a WebSocket. A GET without a valid upgrade
  // request is answered 426 Upgrade Required. Middleware run on the upgrade
  // request as on any other; a refusal is sent instead of the upgrade.
  void webSocket(std::string pattern, WebSocketHandler session, WebSocketOptions options = {});

  // Answers one request through the middleware and the matching route.
  // Never throws.
  Response handle(const Request& request, Context& context) const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;
    Handler handler;
  };

  Response runFrom(std::size_t middlewareIndex, const Request& request, Context& context) const;
  Response dispatch(const Request& request, Context& context) const;

  std::vector<Middleware> middleware_;
  std::vector<Route> routes_;
};

// True when `request` asks for a WebSocket upgrade (GET with the Upgrade,
// Connection and Sec-WebSocket-* fields a handshake needs).
bool isWebSocketUpgrade(const Request& request);

}  // namespace http::server
