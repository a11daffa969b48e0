// The library's ready-made host of the node-registration service: one gRPC
// server on 127.0.0.1 serving lattix.v1.LattixRegistration behind the given
// interceptors.
#pragma once

#include <grpcpp/server.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Tunk/logging/TunkLogger.h"
#include "Tunk/registration/LattixNode.h"
#include "Tunk/security/ServerInterceptor.h"
#include "Tunk/security/StackSecretMetadata.h"
#include "Tunk/session/LattixSessionManager.h"
#include "Tunk/wire/ServiceRouter.h"

namespace tunk::registration {

class LattixRegistrationServiceImpl;

// Assembles the transport, a fresh registration service over the shared
// registry and session manager, and the interceptors (typically
// StackSecretServerInterceptor::forLocalMode). It binds the loopback address
// unless told another host.
//
// Thread-safety: start, stop, isRunning and boundPort may be called from any
// thread; they run one at a time. Destroying the server stops it.
class TunkMothershipServer {
 public:
  TunkMothershipServer(std::shared_ptr<LattixRegistry> registry, Uuid mothershipId,
                       std::shared_ptr<session::LattixSessionManager> sessionManager,
                       std::shared_ptr<const logging::TunkLogger> logger, security::ServerInterceptors interceptors,
                       std::optional<security::Resolver> callerResolver);
  ~TunkMothershipServer();
  TunkMothershipServer(const TunkMothershipServer&) = delete;
  TunkMothershipServer& operator=(const TunkMothershipServer&) = delete;

  // Serves on 127.0.0.1:`port` (0 picks a free port) and logs "gRPC server
  // listening on port " with the bound port. Does nothing while running. When
  // the port cannot be bound, logs an error and stays stopped.
  void start(int port) { start("127.0.0.1", port); }
  // The same on `host` (an IPv4 or IPv6 address, or a name).
  void start(const std::string& host, int port);

  // Stops serving: open calls, sessions included, are cancelled and the
  // server has ended when this returns. Nothing when stopped.
  void stop();

  bool isRunning() const;
  // The port being served while running.
  std::optional<int> boundPort() const;

 private:
  struct Serving;

  const std::shared_ptr<LattixRegistry> registry_;
  const Uuid mothershipId_;
  const std::shared_ptr<session::LattixSessionManager> sessionManager_;
  const std::shared_ptr<const logging::TunkLogger> logger_;
  const security::ServerInterceptors interceptors_;
  const std::optional<security::Resolver> callerResolver_;

  mutable std::mutex mutex_;
  std::unique_ptr<Serving> serving_;
};

}  // namespace tunk::registration
