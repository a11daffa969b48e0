#include "Tunk/wire/FleetLoRA.h"

namespace tunk::wire::FleetLoRA {

using namespace fleet::v1;

void Service::registerMethods(ServiceRouter& router) {
  router.addUnary<ListAdaptersRequest, ListAdaptersResponse>(
      Method::ListAdapters,
      [this](const auto& request, CallContext& context) { return listAdapters(request, context); });
  router.addUnary<AdapterStatusRequest, LoRASlot>(
      Method::AdapterStatus,
      [this](const auto& request, CallContext& context) { return adapterStatus(request, context); });
  router.addServerStreaming<TrainRequest, TrainProgress>(
      Method::Train, [this](const auto& request, auto& responses, CallContext& context) {
        train(request, responses, context);
      });
  router.addUnary<CompleteRequest, CompleteResponse>(
      Method::Complete,
      [this](const auto& request, CallContext& context) { return complete(request, context); });
}

UnaryResponse<ListAdaptersResponse> Client::listAdapters(const ClientRequest<ListAdaptersRequest>& request,
                                                         const CallOptions& options) const {
  return client_.unary(Method::ListAdapters, request, options);
}

ListAdaptersResponse Client::listAdapters(const ListAdaptersRequest& request, const Metadata& metadata,
                                          const CallOptions& options) const {
  return client_.unary(Method::ListAdapters, request, metadata, options);
}

UnaryResponse<LoRASlot> Client::adapterStatus(const ClientRequest<AdapterStatusRequest>& request,
                                              const CallOptions& options) const {
  return client_.unary(Method::AdapterStatus, request, options);
}

LoRASlot Client::adapterStatus(const AdapterStatusRequest& request, const Metadata& metadata,
                               const CallOptions& options) const {
  return client_.unary(Method::AdapterStatus, request, metadata, options);
}

std::unique_ptr<ResponseStream<TrainProgress>> Client::train(const TrainRequest& request,
                                                             const Metadata& metadata,
                                                             const CallOptions& options) const {
  return client_.serverStream(Method::Train, request, metadata, options);
}

UnaryResponse<CompleteResponse> Client::complete(const ClientRequest<CompleteRequest>& request,
                                                 const CallOptions& options) const {
  return client_.unary(Method::Complete, request, options);
}

CompleteResponse Client::complete(const CompleteRequest& request, const Metadata& metadata,
                                  const CallOptions& options) const {
  return client_.unary(Method::Complete, request, metadata, options);
}

}  // namespace tunk::wire::FleetLoRA
