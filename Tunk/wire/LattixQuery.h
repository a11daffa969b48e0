// The lattix.v1.LattixQuery service: search, index and remove on a memory
// node, served by every memory service and called by the apps.
#pragma once

#include <array>

#include "Tunk/wire/ClientCalls.h"
#include "Tunk/wire/RemoveOrder.h"
#include "Tunk/wire/ServiceRouter.h"
#include "proto/lattix/v1/query.pb.h"

namespace tunk::wire::LattixQuery {

inline constexpr ServiceDescriptor descriptor{"lattix.v1.LattixQuery"};

namespace Method {
inline constexpr TypedMethod<lattix::v1::LattixSearchRequest, lattix::v1::LattixSearchResponse> Search{
    {descriptor.fullName, "Search"}};
inline constexpr TypedMethod<lattix::v1::LattixIndexRequest, lattix::v1::LattixIndexResponse> Index{
    {descriptor.fullName, "Index"}};
inline constexpr TypedMethod<lattix::v1::LattixRemoveRequest, lattix::v1::LattixRemoveResponse> Remove{
    {descriptor.fullName, "Remove"}};
inline constexpr std::array descriptors{Search.descriptor, Index.descriptor, Remove.descriptor};
}  // namespace Method

// The server side. An implementation answers each call from the request and
// its context (request metadata included) or throws RpcError to end the call
// with that status. Operations may run concurrently, each on its own thread.
class Service {
 public:
  virtual ~Service() = default;

  virtual lattix::v1::LattixSearchResponse search(const lattix::v1::LattixSearchRequest& request,
                                                  CallContext& context) = 0;
  virtual lattix::v1::LattixIndexResponse index(const lattix::v1::LattixIndexRequest& request,
                                                CallContext& context) = 0;
  // Reached only by requests that pass checkRemoveRequest.
  virtual lattix::v1::LattixRemoveResponse remove(const lattix::v1::LattixRemoveRequest& request,
                                                  CallContext& context) = 0;

  // Routes Search, Index and Remove, in that order, to this service. The
  // service must outlive the router's server.
  void registerMethods(ServiceRouter& router);
};

// The client side, over a channel that the caller made and keeps. Each unary
// method has two forms: one answers the whole response (status, message,
// metadata) and never throws for a failed call; the other returns the answer
// or throws RpcError with the call's status. Safe to share between threads.
class Client {
 public:
  explicit Client(std::shared_ptr<grpc::ChannelInterface> channel) : client_(std::move(channel)) {}

  UnaryResponse<lattix::v1::LattixSearchResponse> search(
      const ClientRequest<lattix::v1::LattixSearchRequest>& request, const CallOptions& options = {}) const;
  lattix::v1::LattixSearchResponse search(const lattix::v1::LattixSearchRequest& request,
                                          const Metadata& metadata = {},
                                          const CallOptions& options = {}) const;

  UnaryResponse<lattix::v1::LattixIndexResponse> index(
      const ClientRequest<lattix::v1::LattixIndexRequest>& request, const CallOptions& options = {}) const;
  lattix::v1::LattixIndexResponse index(const lattix::v1::LattixIndexRequest& request,
                                        const Metadata& metadata = {}, const CallOptions& options = {}) const;

  // Removal takes a RemoveOrder, so that removing every document of an
  // owner is always an explicit choice.
  UnaryResponse<lattix::v1::LattixRemoveResponse> remove(const ClientRequest<RemoveOrder>& request,
                                                         const CallOptions& options = {}) const;
  lattix::v1::LattixRemoveResponse remove(const RemoveOrder& order, const Metadata& metadata = {},
                                          const CallOptions& options = {}) const;

 private:
  ServiceClient client_;
};

}  // namespace tunk::wire::LattixQuery
