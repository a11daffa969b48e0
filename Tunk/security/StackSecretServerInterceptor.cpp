#include "Tunk/security/StackSecretServerInterceptor.h"

namespace tunk::security {

ServerInterceptors StackSecretServerInterceptor::forLocalMode(std::optional<Resolver> resolver,
                                                              std::shared_ptr<const logging::TunkLogger> logger) {
  if (!resolver) return {};
  return {std::make_shared<StackSecretServerInterceptor>(std::move(*resolver), true, std::move(logger))};
}

std::optional<grpc::Status> StackSecretServerInterceptor::intercept(const CallHead& call) const {
  const std::string refused = "StackSecret: refused " + std::string(call.method) + " from " + std::string(call.peer);
  if (requireLoopbackPeer_ && !StackSecretMetadata::isLoopbackPeer(call.peer)) {
    if (logger_) logger_->warning(refused + " — not a loopback peer");
    return grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "This server answers on loopback only");
  }
  if (StackSecretMetadata::callerApp(call.metadata, resolver_)) return std::nullopt;
  if (logger_) logger_->warning(refused + " — missing or unknown " + std::string(StackSecretMetadata::key));
  return grpc::Status(grpc::StatusCode::UNAUTHENTICATED, "Missing or unknown x-morvane-secret");
}

}  // namespace tunk::security
