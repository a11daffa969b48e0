#include "Tunk/wire/LattixQuery.h"

namespace tunk::wire::LattixQuery {

using namespace lattix::v1;

void Service::registerMethods(ServiceRouter& router) {
  router.addUnary<LattixSearchRequest, LattixSearchResponse>(
      Method::Search, [this](const auto& request, CallContext& context) { return search(request, context); });
  router.addUnary<LattixIndexRequest, LattixIndexResponse>(
      Method::Index, [this](const auto& request, CallContext& context) { return index(request, context); });
  router.addUnary<LattixRemoveRequest, LattixRemoveResponse>(
      Method::Remove, [this](const auto& request, CallContext& context) {
        checkRemoveRequest(request);
        return remove(request, context);
      });
}

UnaryResponse<LattixSearchResponse> Client::search(const ClientRequest<LattixSearchRequest>& request,
                                                   const CallOptions& options) const {
  return client_.unary(Method::Search, request, options);
}

LattixSearchResponse Client::search(const LattixSearchRequest& request, const Metadata& metadata,
                                    const CallOptions& options) const {
  return client_.unary(Method::Search, request, metadata, options);
}

UnaryResponse<LattixIndexResponse> Client::index(const ClientRequest<LattixIndexRequest>& request,
                                                 const CallOptions& options) const {
  return client_.unary(Method::Index, request, options);
}

LattixIndexResponse Client::index(const LattixIndexRequest& request, const Metadata& metadata,
                                  const CallOptions& options) const {
  return client_.unary(Method::Index, request, metadata, options);
}

UnaryResponse<LattixRemoveResponse> Client::remove(const ClientRequest<RemoveOrder>& request,
                                                   const CallOptions& options) const {
  return client_.unary(Method::Remove,
                       ClientRequest<LattixRemoveRequest>{request.message.request(), request.metadata},
                       options);
}

LattixRemoveResponse Client::remove(const RemoveOrder& order, const Metadata& metadata,
                                    const CallOptions& options) const {
  return client_.unary(Method::Remove, order.request(), metadata, options);
}

}  // namespace tunk::wire::LattixQuery
