// A gRPC server on an ephemeral loopback port, serving one ServiceRouter.
// Serves until destroyed or shut down; channel() may be called from any
// thread.
#pragma once

#include <grpcpp/channel.h>

#include <chrono>
#include <functional>
#include <memory>

#include "Tunk/wire/ServiceRouter.h"

namespace grpc {
class Server;
}

namespace tunk::wire::testing {

class LoopbackServer {
 public:
  // `registerServices` adds the hosted services' methods to the router.
  // Throws std::runtime_error when the server does not start.
  explicit LoopbackServer(const std::function<void(ServiceRouter&)>& registerServices);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Stops serving; calls still open at `deadline` are cancelled.
  void shutdown(std::chrono::system_clock::time_point deadline);

  std::shared_ptr<grpc::Channel> channel() const;
  const ServiceRouter& router() const { return router_; }

 private:
  ServiceRouter router_;
  int port_ = 0;
  std::unique_ptr<grpc::Server> server_;
};

}  // namespace tunk::wire::testing
