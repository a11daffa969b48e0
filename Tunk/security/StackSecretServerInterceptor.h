// Admits to a server only callers that present a known stack secret and,
// where required, call from this machine.
#pragma once

#include <memory>
#include <optional>

#include "Tunk/logging/TunkLogger.h"
#include "Tunk/security/ServerInterceptor.h"

namespace tunk::security {

// Refuses, in this order: a peer off this machine (when requireLoopbackPeer)
// with PERMISSION_DENIED "This server answers on loopback only", whatever it
// presented; then a call whose first "x-morvane-secret" value is missing,
// empty or unknown to the resolver with UNAUTHENTICATED "Missing or unknown
// x-morvane-secret". Each refusal is logged as a warning when a logger is
// given. The caller's identity is not passed on: handlers that need it ask
// StackSecretMetadata::callerApp. Immutable.
class StackSecretServerInterceptor final : public ServerInterceptor {
 public:
  StackSecretServerInterceptor(Resolver resolver, bool requireLoopbackPeer,
                               std::shared_ptr<const logging::TunkLogger> logger)
      : resolver_(std::move(resolver)), requireLoopbackPeer_(requireLoopbackPeer), logger_(std::move(logger)) {}

  // The checks of a service on this stack: none on an open stack (no
  // resolver), otherwise one interceptor that also requires a loopback peer.
  static ServerInterceptors forLocalMode(std::optional<Resolver> resolver,
                                         std::shared_ptr<const logging::TunkLogger> logger);

  std::optional<grpc::Status> intercept(const CallHead& call) const override;

 private:
  Resolver resolver_;
  bool requireLoopbackPeer_;
  std::shared_ptr<const logging::TunkLogger> logger_;
};

}  // namespace tunk::security
