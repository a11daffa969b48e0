// The chat service's side of lattix.v1.LattixRegistration: nodes register,
// send heartbeats and availability changes, and hold one session stream over
// which the session manager's requests go out and the answers come back.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Tunk/logging/TunkLogger.h"
#include "Tunk/registration/LattixNode.h"
#include "Tunk/security/StackSecretMetadata.h"
#include "Tunk/session/LattixSessionManager.h"
#include "Tunk/wire/LattixRegistration.h"

namespace tunk::registration {

// Keeps the registry current, lets a node id be used only by the app whose
// secret registered it, and runs each node's session.
//
// With a resolver, each call's caller is the app its "x-morvane-secret"
// names; a call naming none is refused UNAUTHENTICATED, and a call about a
// node recorded for another app PERMISSION_DENIED. Without a resolver (an
// open stack) no ownership rule applies. The service holds no mutable state:
// one instance serves all calls of a server concurrently, and must outlive
// the server's router.
class LattixRegistrationServiceImpl final : public wire::LattixRegistration::Service {
 public:
  LattixRegistrationServiceImpl(std::shared_ptr<LattixRegistry> registry, Uuid mothershipId,
                                std::shared_ptr<session::LattixSessionManager> sessionManager,
                                std::shared_ptr<const logging::TunkLogger> logger,
                                std::optional<security::Resolver> callerResolver);

  lattix::v1::RegisterResponse registerNode(const lattix::v1::RegisterRequest& request,
                                            wire::CallContext& context) override;
  lattix::v1::HeartbeatResponse heartbeat(const lattix::v1::HeartbeatRequest& request,
                                          wire::CallContext& context) override;
  lattix::v1::AvailabilityUpdateResponse updateAvailability(const lattix::v1::AvailabilityUpdateRequest& request,
                                                            wire::CallContext& context) override;
  // Runs the node's session until the node ends its side or the call breaks,
  // then closes it in the session manager; the call ends OK.
  void session(wire::RequestReader<lattix::v1::LattixSessionMessage>& requests,
               wire::ResponseWriter<lattix::v1::LattixSessionMessage>& responses,
               wire::CallContext& context) override;

  // The same operations for callers without request metadata: with a
  // resolver they count as presenting no secret.
  lattix::v1::RegisterResponse registerNode(const lattix::v1::RegisterRequest& request);
  lattix::v1::HeartbeatResponse heartbeat(const lattix::v1::HeartbeatRequest& request);
  lattix::v1::AvailabilityUpdateResponse updateAvailability(const lattix::v1::AvailabilityUpdateRequest& request);
  void session(wire::RequestReader<lattix::v1::LattixSessionMessage>& requests,
               wire::ResponseWriter<lattix::v1::LattixSessionMessage>& responses);

 private:
  struct Caller {
    enum class Kind { app, unscoped, unresolved } kind;
    std::string app;
  };

  Caller findCaller(const security::ServerMetadata* metadata) const;
  void requireOwnership(const Uuid& node, const Caller& caller, std::string_view method,
                        std::string_view peer) const;

  lattix::v1::RegisterResponse registerNode(const lattix::v1::RegisterRequest& request, const Caller& caller,
                                            std::string_view peer);
  lattix::v1::HeartbeatResponse heartbeat(const lattix::v1::HeartbeatRequest& request, const Caller& caller,
                                          std::string_view peer);
  lattix::v1::AvailabilityUpdateResponse updateAvailability(const lattix::v1::AvailabilityUpdateRequest& request,
                                                            const Caller& caller, std::string_view peer);
  // `context` is null for callers without one: the call cannot then be
  // cancelled when a write fails, and every end of the inbound stream reads
  // as a clean one.
  void session(wire::RequestReader<lattix::v1::LattixSessionMessage>& requests,
               wire::ResponseWriter<lattix::v1::LattixSessionMessage>& responses, const Caller& caller,
               std::string_view peer, wire::CallContext* context);

  const std::shared_ptr<LattixRegistry> registry_;
  const Uuid mothershipId_;
  const std::shared_ptr<session::LattixSessionManager> sessionManager_;
  const std::shared_ptr<const logging::TunkLogger> logger_;
  const std::optional<security::Resolver> callerResolver_;
};

}  // namespace tunk::registration
