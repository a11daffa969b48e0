#include "Lattix/grpc/LattixGrpcServer.h"

#include "Lattix/grpc/GrpcServiceAdapters.h"
#include "Tunk/logging/BackendTunkLogger.h"
#include "Tunk/security/StackSecretServerInterceptor.h"
#include "Tunk/wire/ServiceRouter.h"

#include <grpc/compression.h>
#include <grpc/grpc.h>
#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>
#include <spdlog/logger.h>

#include <cstdio>
#include <cstdlib>

namespace lattix {
namespace {

constexpr const char* kEvent = "LattixGRPCServer";

void applyTransportSettings(grpc::ServerBuilder& builder) {
  builder.SetMaxReceiveMessageSize(LattixGrpcServer::maxRequestBytes);
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MAX_FRAME_SIZE, LattixGrpcServer::maxFrameBytes);
  builder.AddChannelArgument(GRPC_ARG_HTTP2_STREAM_LOOKAHEAD_BYTES, LattixGrpcServer::targetWindowBytes);
  builder.AddChannelArgument(GRPC_COMPRESSION_CHANNEL_ENABLED_ALGORITHMS_BITSET,
                             (1 << GRPC_COMPRESS_NONE) | (1 << GRPC_COMPRESS_GZIP));
  builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
}

}  // namespace

// What one start builds. Members are destroyed in reverse: the server goes
// before the gate, router and adapters it serves.
struct LattixGrpcServer::Serving {
  Serving(LattixServiceSet services, tunk::security::ServerInterceptors interceptors)
      : query(services.query),
        library(services.library),
        graph(services.graph),
        update(services.update),
        gate(router, std::move(interceptors)) {
    query.registerMethods(router);
    library.registerMethods(router);
    graph.registerMethods(router);
    update.registerMethods(router);
  }

  GrpcQueryService query;
  GrpcLibraryService library;
  GrpcGraphService graph;
  GrpcUpdateService update;
  tunk::wire::ServiceRouter router;
  tunk::security::InterceptedService gate;
  int port = 0;
  std::unique_ptr<grpc::Server> server;
};

void LattixGrpcServer::endProcess() {
  std::fflush(nullptr);
  // Other threads are still serving: leave without running destructors.
  std::_Exit(1);
}

LattixGrpcServer::LattixGrpcServer(FailureHandler onFailure) : onFailure_(std::move(onFailure)) {}

LattixGrpcServer::~LattixGrpcServer() { shutdown(std::chrono::system_clock::now()); }

void LattixGrpcServer::start(LattixServiceSet services, const std::string& host, int grpcPort,
                             const kyr::StackMode& stack, LattixLogger logger) {
  std::lock_guard lock(mutex_);
  if (serving_ || stopping_) return;
  auto gateLogger = std::make_shared<const tunk::logging::BackendTunkLogger>(logger.base());
  serving_ = std::make_unique<Serving>(
      services, tunk::security::StackSecretServerInterceptor::forLocalMode(stack.grpcResolver(), gateLogger));
  worker_ = std::thread([this, host, grpcPort, logger = std::move(logger)] { serve(host, grpcPort, logger); });
}

void LattixGrpcServer::serve(const std::string& host, int grpcPort, const LattixLogger& logger) {
  const std::string address = host + ":" + std::to_string(grpcPort);
  const LattixLogger::Entry entry{.event = kEvent, .service = LattixLogger::ServicesType::startUp};
  logger.info([&] { return "gRPC server listening on " + address; }, entry);

  grpc::Server* server = nullptr;
  int port = 0;
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      grpc::ServerBuilder builder;
      builder.AddListeningPort(address, grpc::InsecureServerCredentials(), &serving_->port);
      applyTransportSettings(builder);
      builder.RegisterCallbackGenericService(&serving_->gate);
      serving_->server = builder.BuildAndStart();
      if (serving_->server && serving_->port != 0) {
        server = serving_->server.get();
        port = serving_->port;
      } else {
        serving_->server.reset();
      }
    }
  }
  if (server == nullptr) {
    bool stopped = false;
    {
      std::lock_guard lock(mutex_);
      stopped = stopping_;
    }
    if (!stopped) {
      logger.error([&] { return "gRPC server on " + address + " failed: the address could not be bound"; }, entry);
      logger.base()->flush();
      onFailure_();
    }
    listening_.set_value(std::nullopt);
    return;
  }
  listening_.set_value(port);
  server->Wait();
}

std::optional<int> LattixGrpcServer::waitUntilListening() {
  {
    std::lock_guard lock(mutex_);
    if (!serving_) return std::nullopt;
  }
  return listeningPort_.get();
}

void LattixGrpcServer::shutdown(std::chrono::system_clock::time_point deadline) {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    if (serving_ && serving_->server) serving_->server->Shutdown(deadline);
  }
  if (worker_.joinable()) worker_.join();
  std::lock_guard lock(mutex_);
  serving_.reset();
}

}  // namespace lattix
