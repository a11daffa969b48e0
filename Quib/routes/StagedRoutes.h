// Routes registered in stages: a stage middleware wraps every route added
// after it and none added before, so the order of registration decides
// which checks a route passes. The router's own middleware (the stack
// gate) still wraps every request.
//
// A stage middleware also learns which route it wraps (method and pattern,
// parameters written in braces: "/v1/traces/{traceId}"), as the
// authentication's local-only grant decides by route.
//
// Built and filled on the start-up thread before the server starts; the
// routes it added may then run on many threads at once.
#pragma once

#include "http/server/Router.h"

#include <functional>
#include <string>
#include <vector>

namespace quib {

struct RouteName {
  std::string method;
  // The pattern with each ":name" segment written "{name}".
  std::string pattern;
};

using StageMiddleware = std::function<http::server::Response(
    const http::server::Request&, http::server::Context&, const RouteName&, const http::server::Next&)>;

class StagedRoutes {
 public:
  explicit StagedRoutes(http::server::Router& router) : router_(router) {}

  // Wraps every route added from now on; the first added is outermost.
  void use(StageMiddleware middleware) { stages_.push_back(std::move(middleware)); }

  void add(const std::string& method, const std::string& pattern, http::server::Handler handler);
  void get(const std::string& pattern, http::server::Handler handler) { add("GET", pattern, std::move(handler)); }
  void post(const std::string& pattern, http::server::Handler handler) { add("POST", pattern, std::move(handler)); }
  void put(const std::string& pattern, http::server::Handler handler) { add("PUT", pattern, std::move(handler)); }
  void patch(const std::string& pattern, http::server::Handler handler) {
    add("PATCH", pattern, std::move(handler));
  }

  // `pattern` with ":name" segments written "{name}".
  static std::string bracedPattern(const std::string& pattern);

 private:
  http::server::Router& router_;
  std::vector<StageMiddleware> stages_;
};

}  // namespace quib
