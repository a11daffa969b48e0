// A gRPC server on an ephemeral loopback port, serving one ServiceRouter.
#pragma once

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "Tunk/wire/ServiceRouter.h"

namespace tunk::wire::testing {

class LoopbackServer {
 public:
  // `registerServices` adds the hosted services' methods to the router.
  explicit LoopbackServer(const std::function<void(ServiceRouter&)>& registerServices) {
    registerServices(router_);
    grpc::ServerBuilder builder;
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port_);
    builder.RegisterCallbackGenericService(&router_);
    server_ = builder.BuildAndStart();
    if (!server_ || port_ == 0) throw std::runtime_error("loopback server did not start");
  }
  ~LoopbackServer() { server_->Shutdown(); }

  // Stops serving; calls still open at `deadline` are cancelled.
  void shutdown(std::chrono::system_clock::time_point deadline) { server_->Shutdown(deadline); }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::shared_ptr<grpc::Channel> channel() const {
    return grpc::CreateChannel("127.0.0.1:" + std::to_string(port_), grpc::InsecureChannelCredentials());
  }
  const ServiceRouter& router() const { return router_; }

 private:
  ServiceRouter router_;
  int port_ = 0;
  std::unique_ptr<grpc::Server> server_;
};

}  // namespace tunk::wire::testing
