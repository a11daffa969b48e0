#include "Tunk/wire/LattixGraph.h"

namespace tunk::wire::LattixGraph {

using namespace lattix::v1;

void Service::registerMethods(ServiceRouter& router) {
  router.addUnary<LattixGraphQueryRequest, LattixGraphQueryResponse>(
      Method::Query, [this](const auto& request, CallContext& context) { return query(request, context); });
}

UnaryResponse<LattixGraphQueryResponse> Client::query(const ClientRequest<LattixGraphQueryRequest>& request,
                                                      const CallOptions& options) const {
  return client_.unary(Method::Query, request, options);
}

LattixGraphQueryResponse Client::query(const LattixGraphQueryRequest& request, const Metadata& metadata,
                                       const CallOptions& options) const {
  return client_.unary(Method::Query, request, metadata, options);
}

}  // namespace tunk::wire::LattixGraph
