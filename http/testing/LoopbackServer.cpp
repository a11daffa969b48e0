#include "http/testing/LoopbackServer.h"

namespace http::testing {

std::unique_ptr<http::server::Server> startServer(http::server::Router router, http::server::ServerOptions options) {
  options.host = "127.0.0.1";
  options.port = 0;
  if (options.serverName.empty()) options.serverName = "Lattix";
  auto server = std::make_unique<http::server::Server>(std::move(router), std::move(options));
  server->start();
  return server;
}

}  // namespace http::testing
