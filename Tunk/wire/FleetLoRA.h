// The fleet.v1.FleetLoRA service of an outside adapter fleet: listing,
// status, training and completion of adapter slots. No process of the stack
// serves or calls it; these forms let either side be built.
#pragma once

#include <array>

#include "Tunk/wire/ClientCalls.h"
#include "Tunk/wire/ServiceRouter.h"
#include "proto/fleet/v1/fleet.pb.h"

namespace tunk::wire::FleetLoRA {

inline constexpr ServiceDescriptor descriptor{"fleet.v1.FleetLoRA"};

namespace Method {
inline constexpr TypedMethod<fleet::v1::ListAdaptersRequest, fleet::v1::ListAdaptersResponse> ListAdapters{
    {descriptor.fullName, "ListAdapters"}};
inline constexpr TypedMethod<fleet::v1::AdapterStatusRequest, fleet::v1::LoRASlot> AdapterStatus{
    {descriptor.fullName, "AdapterStatus"}};
inline constexpr TypedMethod<fleet::v1::TrainRequest, fleet::v1::TrainProgress> Train{
    {descriptor.fullName, "Train", MethodKind::serverStreaming}};
inline constexpr TypedMethod<fleet::v1::CompleteRequest, fleet::v1::CompleteResponse> Complete{
    {descriptor.fullName, "Complete"}};
inline constexpr std::array descriptors{ListAdapters.descriptor, AdapterStatus.descriptor, Train.descriptor,
                                        Complete.descriptor};
}  // namespace Method

// The server side. An implementation answers each call from the request and
// its context (request metadata included) or throws RpcError to end the call
// with that status. Operations may run concurrently, each on its own thread.
class Service {
 public:
  virtual ~Service() = default;

  virtual fleet::v1::ListAdaptersResponse listAdapters(const fleet::v1::ListAdaptersRequest& request,
                                                       CallContext& context) = 0;
  virtual fleet::v1::LoRASlot adapterStatus(const fleet::v1::AdapterStatusRequest& request,
                                            CallContext& context) = 0;
  // Writes any number of responses, none included, then returns.
  virtual void train(const fleet::v1::TrainRequest& request,
                     ResponseWriter<fleet::v1::TrainProgress>& responses, CallContext& context) = 0;
  virtual fleet::v1::CompleteResponse complete(const fleet::v1::CompleteRequest& request,
                                               CallContext& context) = 0;

  // Routes ListAdapters, AdapterStatus, Train and Complete, in that order, to this service.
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

  UnaryResponse<fleet::v1::ListAdaptersResponse> listAdapters(
      const ClientRequest<fleet::v1::ListAdaptersRequest>& request, const CallOptions& options = {}) const;
  fleet::v1::ListAdaptersResponse listAdapters(const fleet::v1::ListAdaptersRequest& request,
                                               const Metadata& metadata = {},
                                               const CallOptions& options = {}) const;

  UnaryResponse<fleet::v1::LoRASlot> adapterStatus(
      const ClientRequest<fleet::v1::AdapterStatusRequest>& request, const CallOptions& options = {}) const;
  fleet::v1::LoRASlot adapterStatus(const fleet::v1::AdapterStatusRequest& request,
                                    const Metadata& metadata = {}, const CallOptions& options = {}) const;

  // Sends the request; the caller reads the responses until they end.
  std::unique_ptr<ResponseStream<fleet::v1::TrainProgress>> train(const fleet::v1::TrainRequest& request,
                                                                  const Metadata& metadata = {},
                                                                  const CallOptions& options = {}) const;
  UnaryResponse<fleet::v1::CompleteResponse> complete(
      const ClientRequest<fleet::v1::CompleteRequest>& request, const CallOptions& options = {}) const;
  fleet::v1::CompleteResponse complete(const fleet::v1::CompleteRequest& request,
                                       const Metadata& metadata = {}, const CallOptions& options = {}) const;

 private:
  ServiceClient client_;
};

}  // namespace tunk::wire::FleetLoRA
