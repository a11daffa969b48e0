#include "Tunk/registration/TunkMothershipServer.h"

#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server_builder.h>

#include <chrono>

#include "Tunk/registration/LattixRegistrationServiceImpl.h"
#include "Tunk/registration/RegistrationTransport.h"

namespace tunk::registration {
namespace {
constexpr std::string_view kSource = "TunkMothershipServer";
}  // namespace

// What one start builds; members are destroyed after the server, in reverse.
struct TunkMothershipServer::Serving {
  Serving(std::unique_ptr<LattixRegistrationServiceImpl> service, const security::ServerInterceptors& interceptors)
      : service(std::move(service)), gate(router, interceptors) {
    this->service->registerMethods(router);
  }
  ~Serving() {
    if (server) {
      server->Shutdown(std::chrono::system_clock::now());
      server->Wait();
    }
  }

  std::unique_ptr<LattixRegistrationServiceImpl> service;
  wire::ServiceRouter router;
  security::InterceptedService gate;
  int port = 0;
  std::unique_ptr<grpc::Server> server;
};

TunkMothershipServer::TunkMothershipServer(std::shared_ptr<LattixRegistry> registry, Uuid mothershipId,
                                           std::shared_ptr<session::LattixSessionManager> sessionManager,
                                           std::shared_ptr<const logging::TunkLogger> logger,
                                           security::ServerInterceptors interceptors,
                                           std::optional<security::Resolver> callerResolver)
    : registry_(std::move(registry)),
      mothershipId_(mothershipId),
      sessionManager_(std::move(sessionManager)),
      logger_(std::move(logger)),
      interceptors_(std::move(interceptors)),
      callerResolver_(std::move(callerResolver)) {}

TunkMothershipServer::~TunkMothershipServer() { stop(); }

void TunkMothershipServer::start(const std::string& host, int port) {
  std::lock_guard lock(mutex_);
  if (serving_) return;
  auto serving = std::make_unique<Serving>(
      std::make_unique<LattixRegistrationServiceImpl>(registry_, mothershipId_, sessionManager_, logger_,
                                                      callerResolver_),
      interceptors_);
  grpc::ServerBuilder builder;
  const std::string address = host.find(':') == std::string::npos ? host : "[" + host + "]";
  builder.AddListeningPort(address + ":" + std::to_string(port), grpc::InsecureServerCredentials(), &serving->port);
  applyRegistrationServerSettings(builder);
  // A port some other server holds is a failure, not a port to share.
  builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
  builder.RegisterCallbackGenericService(&serving->gate);
  serving->server = builder.BuildAndStart();
  if (!serving->server || serving->port == 0) {
    logger_->error(kSource, "gRPC server could not listen on port " + std::to_string(port));
    return;
  }
  logger_->info(kSource, "gRPC server listening on port " + std::to_string(serving->port));
  serving_ = std::move(serving);
}

void TunkMothershipServer::stop() {
  std::unique_ptr<Serving> serving;
  {
    std::lock_guard lock(mutex_);
    serving = std::move(serving_);
  }
}

bool TunkMothershipServer::isRunning() const {
  std::lock_guard lock(mutex_);
  return serving_ != nullptr;
}

std::optional<int> TunkMothershipServer::boundPort() const {
  std::lock_guard lock(mutex_);
  if (!serving_) return std::nullopt;
  return serving_->port;
}

}  // namespace tunk::registration
