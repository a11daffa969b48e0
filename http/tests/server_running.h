#pragma once

// Starts a real server on an ephemeral loopback port for a test; the server
// stops and drains when the test's handle goes out of scope.

#include "http/server/Server.h"

#include <memory>

namespace http::test {

inline std::unique_ptr<http::server::Server> startServer(http::server::Router router,
                                                         http::server::ServerOptions options = {}) {
  options.host = "127.0.0.1";
  options.port = 0;
  if (options.serverName.empty()) options.serverName = "Lattix";
  auto server = std::make_unique<http::server::Server>(std::move(router), std::move(options));
  server->start();
  return server;
}

}  // namespace http::test
