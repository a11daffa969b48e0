// The lattix.v1.LattixUpdate service: changes to an owner's groups and
// documents, group removal and a node's counts, served by every memory
// service and called by the apps.
#pragma once

#include <array>

#include "Tunk/wire/ClientCalls.h"
#include "Tunk/wire/ServiceRouter.h"
#include "proto/lattix/v1/update.pb.h"

namespace tunk::wire::LattixUpdate {

inline constexpr ServiceDescriptor descriptor{"lattix.v1.LattixUpdate"};

namespace Method {
inline constexpr TypedMethod<lattix::v1::LattixUpdateGroupRequest, lattix::v1::LattixUpdateGroupResponse>
    UpdateGroup{{descriptor.fullName, "UpdateGroup"}};
inline constexpr TypedMethod<lattix::v1::LattixUpdateDocumentRequest,
                             lattix::v1::LattixUpdateDocumentResponse>
    UpdateDocument{{descriptor.fullName, "UpdateDocument"}};
inline constexpr TypedMethod<lattix::v1::LattixStatsRequest, lattix::v1::LattixStatsResponse> Stats{
    {descriptor.fullName, "Stats"}};
inline constexpr TypedMethod<lattix::v1::LattixRemoveGroupsRequest, lattix::v1::LattixRemoveGroupsResponse>
    RemoveGroups{{descriptor.fullName, "RemoveGroups"}};
inline constexpr std::array descriptors{UpdateGroup.descriptor, UpdateDocument.descriptor, Stats.descriptor,
                                        RemoveGroups.descriptor};
}  // namespace Method

// The server side. An implementation answers each call from the request and
// its context (request metadata included) or throws RpcError to end the call
// with that status. Operations may run concurrently, each on its own thread.
class Service {
 public:
  virtual ~Service() = default;

  virtual lattix::v1::LattixUpdateGroupResponse updateGroup(
      const lattix::v1::LattixUpdateGroupRequest& request, CallContext& context) = 0;
  virtual lattix::v1::LattixUpdateDocumentResponse updateDocument(
      const lattix::v1::LattixUpdateDocumentRequest& request, CallContext& context) = 0;
  virtual lattix::v1::LattixStatsResponse stats(const lattix::v1::LattixStatsRequest& request,
                                                CallContext& context) = 0;
  virtual lattix::v1::LattixRemoveGroupsResponse removeGroups(
      const lattix::v1::LattixRemoveGroupsRequest& request, CallContext& context) = 0;

  // Routes UpdateGroup, UpdateDocument, Stats and RemoveGroups, in that order, to this service.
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

  UnaryResponse<lattix::v1::LattixUpdateGroupResponse> updateGroup(
      const ClientRequest<lattix::v1::LattixUpdateGroupRequest>& request,
      const CallOptions& options = {}) const;
  lattix::v1::LattixUpdateGroupResponse updateGroup(const lattix::v1::LattixUpdateGroupRequest& request,
                                                    const Metadata& metadata = {},
                                                    const CallOptions& options = {}) const;

  UnaryResponse<lattix::v1::LattixUpdateDocumentResponse> updateDocument(
      const ClientRequest<lattix::v1::LattixUpdateDocumentRequest>& request,
      const CallOptions& options = {}) const;
  lattix::v1::LattixUpdateDocumentResponse updateDocument(
      const lattix::v1::LattixUpdateDocumentRequest& request, const Metadata& metadata = {},
      const CallOptions& options = {}) const;

  UnaryResponse<lattix::v1::LattixStatsResponse> stats(
      const ClientRequest<lattix::v1::LattixStatsRequest>& request, const CallOptions& options = {}) const;
  lattix::v1::LattixStatsResponse stats(const lattix::v1::LattixStatsRequest& request,
                                        const Metadata& metadata = {}, const CallOptions& options = {}) const;

  UnaryResponse<lattix::v1::LattixRemoveGroupsResponse> removeGroups(
      const ClientRequest<lattix::v1::LattixRemoveGroupsRequest>& request,
      const CallOptions& options = {}) const;
  lattix::v1::LattixRemoveGroupsResponse removeGroups(const lattix::v1::LattixRemoveGroupsRequest& request,
                                                      const Metadata& metadata = {},
                                                      const CallOptions& options = {}) const;

 private:
  ServiceClient client_;
};

}  // namespace tunk::wire::LattixUpdate
