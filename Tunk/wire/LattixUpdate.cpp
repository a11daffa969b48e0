#include "Tunk/wire/LattixUpdate.h"

namespace tunk::wire::LattixUpdate {

using namespace lattix::v1;

void Service::registerMethods(ServiceRouter& router) {
  router.addUnary<LattixUpdateGroupRequest, LattixUpdateGroupResponse>(
      Method::UpdateGroup,
      [this](const auto& request, CallContext& context) { return updateGroup(request, context); });
  router.addUnary<LattixUpdateDocumentRequest, LattixUpdateDocumentResponse>(
      Method::UpdateDocument,
      [this](const auto& request, CallContext& context) { return updateDocument(request, context); });
  router.addUnary<LattixStatsRequest, LattixStatsResponse>(
      Method::Stats, [this](const auto& request, CallContext& context) { return stats(request, context); });
  router.addUnary<LattixRemoveGroupsRequest, LattixRemoveGroupsResponse>(
      Method::RemoveGroups,
      [this](const auto& request, CallContext& context) { return removeGroups(request, context); });
}

UnaryResponse<LattixUpdateGroupResponse> Client::updateGroup(
    const ClientRequest<LattixUpdateGroupRequest>& request, const CallOptions& options) const {
  return client_.unary(Method::UpdateGroup, request, options);
}

LattixUpdateGroupResponse Client::updateGroup(const LattixUpdateGroupRequest& request,
                                              const Metadata& metadata, const CallOptions& options) const {
  return client_.unary(Method::UpdateGroup, request, metadata, options);
}

UnaryResponse<LattixUpdateDocumentResponse> Client::updateDocument(
    const ClientRequest<LattixUpdateDocumentRequest>& request, const CallOptions& options) const {
  return client_.unary(Method::UpdateDocument, request, options);
}

LattixUpdateDocumentResponse Client::updateDocument(const LattixUpdateDocumentRequest& request,
                                                    const Metadata& metadata,
                                                    const CallOptions& options) const {
  return client_.unary(Method::UpdateDocument, request, metadata, options);
}

UnaryResponse<LattixStatsResponse> Client::stats(const ClientRequest<LattixStatsRequest>& request,
                                                 const CallOptions& options) const {
  return client_.unary(Method::Stats, request, options);
}

LattixStatsResponse Client::stats(const LattixStatsRequest& request, const Metadata& metadata,
                                  const CallOptions& options) const {
  return client_.unary(Method::Stats, request, metadata, options);
}

UnaryResponse<LattixRemoveGroupsResponse> Client::removeGroups(
    const ClientRequest<LattixRemoveGroupsRequest>& request, const CallOptions& options) const {
  return client_.unary(Method::RemoveGroups, request, options);
}

LattixRemoveGroupsResponse Client::removeGroups(const LattixRemoveGroupsRequest& request,
                                                const Metadata& metadata, const CallOptions& options) const {
  return client_.unary(Method::RemoveGroups, request, metadata, options);
}

}  // namespace tunk::wire::LattixUpdate
