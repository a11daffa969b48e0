#include "Tunk/testing/LoopbackServer.h"

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>

#include <stdexcept>
#include <string>

namespace tunk::wire::testing {

LoopbackServer::LoopbackServer(const std::function<void(ServiceRouter&)>& registerServices) {
  registerServices(router_);
  grpc::ServerBuilder builder;
  builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port_);
  builder.RegisterCallbackGenericService(&router_);
  server_ = builder.BuildAndStart();
  if (!server_ || port_ == 0) throw std::runtime_error("loopback server did not start");
}

LoopbackServer::~LoopbackServer() { server_->Shutdown(); }

void LoopbackServer::shutdown(std::chrono::system_clock::time_point deadline) { server_->Shutdown(deadline); }

std::shared_ptr<grpc::Channel> LoopbackServer::channel() const {
  return grpc::CreateChannel("127.0.0.1:" + std::to_string(port_), grpc::InsecureChannelCredentials());
}

}  // namespace tunk::wire::testing
