// The lattix.v1.LattixRegistration service: memory nodes register with the
// chat service, report heartbeats and availability, and keep one session
// stream open. Served by the chat service, called by each memory service.
#pragma once

#include <array>

#include "Tunk/wire/ClientCalls.h"
#include "Tunk/wire/ServiceRouter.h"
#include "proto/lattix/v1/registration.pb.h"
#include "proto/lattix/v1/session.pb.h"

namespace tunk::wire::LattixRegistration {

inline constexpr ServiceDescriptor descriptor{"lattix.v1.LattixRegistration"};

namespace Method {
inline constexpr TypedMethod<lattix::v1::RegisterRequest, lattix::v1::RegisterResponse> Register{
    {descriptor.fullName, "Register"}};
inline constexpr TypedMethod<lattix::v1::HeartbeatRequest, lattix::v1::HeartbeatResponse> Heartbeat{
    {descriptor.fullName, "Heartbeat"}};
inline constexpr TypedMethod<lattix::v1::AvailabilityUpdateRequest, lattix::v1::AvailabilityUpdateResponse>
    UpdateAvailability{{descriptor.fullName, "UpdateAvailability"}};
inline constexpr TypedMethod<lattix::v1::LattixSessionMessage, lattix::v1::LattixSessionMessage> Session{
    {descriptor.fullName, "Session", MethodKind::bidirectionalStreaming}};
inline constexpr std::array descriptors{Register.descriptor, Heartbeat.descriptor,
                                        UpdateAvailability.descriptor, Session.descriptor};
}  // namespace Method

// The server side. An implementation answers each call from the request and
// its context (request metadata included) or throws RpcError to end the call
// with that status. Operations may run concurrently, each on its own thread.
class Service {
 public:
  virtual ~Service() = default;

  virtual lattix::v1::RegisterResponse registerNode(const lattix::v1::RegisterRequest& request,
                                                    CallContext& context) = 0;
  virtual lattix::v1::HeartbeatResponse heartbeat(const lattix::v1::HeartbeatRequest& request,
                                                  CallContext& context) = 0;
  virtual lattix::v1::AvailabilityUpdateResponse updateAvailability(
      const lattix::v1::AvailabilityUpdateRequest& request, CallContext& context) = 0;
  // The whole session: reads the node's messages and writes the answers,
  // from any number of threads, until the exchange is over.
  virtual void session(RequestReader<lattix::v1::LattixSessionMessage>& requests,
                       ResponseWriter<lattix::v1::LattixSessionMessage>& responses, CallContext& context) = 0;

  // Routes Register, Heartbeat, UpdateAvailability and Session, in that order, to this service.
  // The service must outlive the router's server.
  void registerMethods(ServiceRouter& router);
};

// The client side, over a channel that the caller made and keeps. Each unary
// method has two forms: one answers the whole response (status, message,
// metadata) and never throws for a failed call; the other returns the answer
// or throws RpcError with the call's status. Safe to share between threads.
class Client {
 public:
  explicit Client(std::shared_ptr<grpc::ChannelInterface> channel) : client_(std::move(channel)) {}

  UnaryResponse<lattix::v1::RegisterResponse> registerNode(
      const ClientRequest<lattix::v1::RegisterRequest>& request, const CallOptions& options = {}) const;
  lattix::v1::RegisterResponse registerNode(const lattix::v1::RegisterRequest& request,
                                            const Metadata& metadata = {},
                                            const CallOptions& options = {}) const;

  UnaryResponse<lattix::v1::HeartbeatResponse> heartbeat(
      const ClientRequest<lattix::v1::HeartbeatRequest>& request, const CallOptions& options = {}) const;
  lattix::v1::HeartbeatResponse heartbeat(const lattix::v1::HeartbeatRequest& request,
                                          const Metadata& metadata = {},
                                          const CallOptions& options = {}) const;

  UnaryResponse<lattix::v1::AvailabilityUpdateResponse> updateAvailability(
      const ClientRequest<lattix::v1::AvailabilityUpdateRequest>& request,
      const CallOptions& options = {}) const;
  lattix::v1::AvailabilityUpdateResponse updateAvailability(
      const lattix::v1::AvailabilityUpdateRequest& request, const Metadata& metadata = {},
      const CallOptions& options = {}) const;

  // Opens the session stream; the caller writes and reads until it is over.
  std::unique_ptr<ClientStream<lattix::v1::LattixSessionMessage, lattix::v1::LattixSessionMessage>> session(
      const Metadata& metadata = {}, const CallOptions& options = {}) const;

 private:
  ServiceClient client_;
};

}  // namespace tunk::wire::LattixRegistration
