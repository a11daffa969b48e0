#include "Lattix/grpc/GrpcServiceAdapters.h"

namespace lattix {
namespace {

// The caller of a direct call: whoever the presented stack secret names.
LaneCaller callerOf(const tunk::wire::CallContext& context) { return LaneCaller::metadata(context.client_metadata()); }

}  // namespace

v1::LattixSearchResponse GrpcQueryService::search(const v1::LattixSearchRequest& request,
                                                  tunk::wire::CallContext& context) {
  return operations_.search(request, callerOf(context));
}

v1::LattixIndexResponse GrpcQueryService::index(const v1::LattixIndexRequest& request,
                                                tunk::wire::CallContext& context) {
  return operations_.index(request, callerOf(context));
}

v1::LattixRemoveResponse GrpcQueryService::remove(const v1::LattixRemoveRequest& request,
                                                  tunk::wire::CallContext& context) {
  return operations_.remove(request, callerOf(context));
}

v1::LattixLibraryResponse GrpcLibraryService::library(const v1::LattixLibraryRequest& request,
                                                      tunk::wire::CallContext& context) {
  return operations_.library(request, callerOf(context));
}

v1::LattixDocumentsResponse GrpcLibraryService::documents(const v1::LattixDocumentsRequest& request,
                                                          tunk::wire::CallContext& context) {
  return operations_.documents(request, callerOf(context));
}

v1::LattixExportCorpusResponse GrpcLibraryService::exportCorpus(const v1::LattixExportCorpusRequest& request,
                                                                tunk::wire::CallContext& context) {
  return operations_.exportCorpus(request, callerOf(context));
}

v1::LattixGraphQueryResponse GrpcGraphService::query(const v1::LattixGraphQueryRequest& request,
                                                     tunk::wire::CallContext& context) {
  return operations_.query(request, callerOf(context));
}

v1::LattixUpdateGroupResponse GrpcUpdateService::updateGroup(const v1::LattixUpdateGroupRequest& request,
                                                             tunk::wire::CallContext& context) {
  return operations_.updateGroup(request, callerOf(context));
}

v1::LattixUpdateDocumentResponse GrpcUpdateService::updateDocument(const v1::LattixUpdateDocumentRequest& request,
                                                                   tunk::wire::CallContext& context) {
  return operations_.updateDocument(request, callerOf(context));
}

v1::LattixStatsResponse GrpcUpdateService::stats(const v1::LattixStatsRequest& request,
                                                 tunk::wire::CallContext& context) {
  return operations_.stats(request, callerOf(context));
}

v1::LattixRemoveGroupsResponse GrpcUpdateService::removeGroups(const v1::LattixRemoveGroupsRequest& request,
                                                               tunk::wire::CallContext& context) {
  return operations_.removeGroups(request, callerOf(context));
}

}  // namespace lattix
