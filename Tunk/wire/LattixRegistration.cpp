#include "Tunk/wire/LattixRegistration.h"

namespace tunk::wire::LattixRegistration {

using namespace lattix::v1;

void Service::registerMethods(ServiceRouter& router) {
  router.addUnary<RegisterRequest, RegisterResponse>(
      Method::Register,
      [this](const auto& request, CallContext& context) { return registerNode(request, context); });
  router.addUnary<HeartbeatRequest, HeartbeatResponse>(
      Method::Heartbeat,
      [this](const auto& request, CallContext& context) { return heartbeat(request, context); });
  router.addUnary<AvailabilityUpdateRequest, AvailabilityUpdateResponse>(
      Method::UpdateAvailability,
      [this](const auto& request, CallContext& context) { return updateAvailability(request, context); });
  router.addBidirectionalStreaming<LattixSessionMessage, LattixSessionMessage>(
      Method::Session, [this](auto& requests, auto& responses, CallContext& context) {
        session(requests, responses, context);
      });
}

UnaryResponse<RegisterResponse> Client::registerNode(const ClientRequest<RegisterRequest>& request,
                                                     const CallOptions& options) const {
  return client_.unary(Method::Register, request, options);
}

RegisterResponse Client::registerNode(const RegisterRequest& request, const Metadata& metadata,
                                      const CallOptions& options) const {
  return client_.unary(Method::Register, request, metadata, options);
}

UnaryResponse<HeartbeatResponse> Client::heartbeat(const ClientRequest<HeartbeatRequest>& request,
                                                   const CallOptions& options) const {
  return client_.unary(Method::Heartbeat, request, options);
}

HeartbeatResponse Client::heartbeat(const HeartbeatRequest& request, const Metadata& metadata,
                                    const CallOptions& options) const {
  return client_.unary(Method::Heartbeat, request, metadata, options);
}

UnaryResponse<AvailabilityUpdateResponse> Client::updateAvailability(
    const ClientRequest<AvailabilityUpdateRequest>& request, const CallOptions& options) const {
  return client_.unary(Method::UpdateAvailability, request, options);
}

AvailabilityUpdateResponse Client::updateAvailability(const AvailabilityUpdateRequest& request,
                                                      const Metadata& metadata,
                                                      const CallOptions& options) const {
  return client_.unary(Method::UpdateAvailability, request, metadata, options);
}

std::unique_ptr<ClientStream<LattixSessionMessage, LattixSessionMessage>> Client::session(
    const Metadata& metadata, const CallOptions& options) const {
  return client_.stream(Method::Session, metadata, options);
}

}  // namespace tunk::wire::LattixRegistration
