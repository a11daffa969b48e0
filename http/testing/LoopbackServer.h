#pragma once

// Starts a real server on an ephemeral loopback port for a test; the server
// stops and drains when the test's handle goes out of scope.

#include "http/server/Server.h"

#include <memory>

namespace http::testing {

// The server started on 127.0.0.1 port 0, named "Lattix" unless `options`
// name it. Throws what Server::start throws.
std::unique_ptr<http::server::Server> startServer(http::server::Router router,
                                                  http::server::ServerOptions options = {});

}  // namespace http::testing
