// The lattix.v1.LattixGraph service: knowledge-graph queries, served by every
// memory service and called by the apps.
#pragma once

#include <array>

#include "Tunk/wire/ClientCalls.h"
#include "Tunk/wire/ServiceRouter.h"
#include "proto/lattix/v1/graph.pb.h"

namespace tunk::wire::LattixGraph {

inline constexpr ServiceDescriptor descriptor{"lattix.v1.LattixGraph"};

namespace Method {
inline constexpr TypedMethod<lattix::v1::LattixGraphQueryRequest, lattix::v1::LattixGraphQueryResponse> Query{
    {descriptor.fullName, "Query"}};
inline constexpr std::array descriptors{Query.descriptor};
}  // namespace Method

// The server side. An implementation answers each call from the request and
// its context (request metadata included) or throws RpcError to end the call
// with that status. Operations may run concurrently, each on its own thread.
class Service {
 public:
  virtual ~Service() = default;

  virtual lattix::v1::LattixGraphQueryResponse query(const lattix::v1::LattixGraphQueryRequest& request,
                                                     CallContext& context) = 0;

  // Routes Query, in that order, to this service.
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

  UnaryResponse<lattix::v1::LattixGraphQueryResponse> query(
      const ClientRequest<lattix::v1::LattixGraphQueryRequest>& request,
      const CallOptions& options = {}) const;
  lattix::v1::LattixGraphQueryResponse query(const lattix::v1::LattixGraphQueryRequest& request,
                                             const Metadata& metadata = {},
                                             const CallOptions& options = {}) const;

 private:
  ServiceClient client_;
};

}  // namespace tunk::wire::LattixGraph
