// The gRPC faces of the node's four services: each answers its service's
// methods by calling the matching operation with the caller built from the
// call's request metadata (where a presented stack secret is). An error the
// operation throws ends the call: an RpcError with its own status, any other
// error with UNKNOWN (see tunk::wire::ServerCall).
//
// Immutable; calls run concurrently, each on a thread of its own. The
// operations must outlive the server that serves the adapter.
#pragma once

#include "Lattix/grpc/ServiceOperations.h"
#include "Tunk/wire/LattixGraph.h"
#include "Tunk/wire/LattixLibrary.h"
#include "Tunk/wire/LattixQuery.h"
#include "Tunk/wire/LattixUpdate.h"

namespace lattix {

class GrpcQueryService final : public tunk::wire::LattixQuery::Service {
 public:
  explicit GrpcQueryService(QueryOperations& operations) : operations_(operations) {}

  v1::LattixSearchResponse search(const v1::LattixSearchRequest& request,
                                  tunk::wire::CallContext& context) override;
  v1::LattixIndexResponse index(const v1::LattixIndexRequest& request, tunk::wire::CallContext& context) override;
  v1::LattixRemoveResponse remove(const v1::LattixRemoveRequest& request,
                                  tunk::wire::CallContext& context) override;

 private:
  QueryOperations& operations_;
};

class GrpcLibraryService final : public tunk::wire::LattixLibrary::Service {
 public:
  explicit GrpcLibraryService(LibraryOperations& operations) : operations_(operations) {}

  v1::LattixLibraryResponse library(const v1::LattixLibraryRequest& request,
                                    tunk::wire::CallContext& context) override;
  v1::LattixDocumentsResponse documents(const v1::LattixDocumentsRequest& request,
                                        tunk::wire::CallContext& context) override;
  v1::LattixExportCorpusResponse exportCorpus(const v1::LattixExportCorpusRequest& request,
                                              tunk::wire::CallContext& context) override;

 private:
  LibraryOperations& operations_;
};

class GrpcGraphService final : public tunk::wire::LattixGraph::Service {
 public:
  explicit GrpcGraphService(GraphOperations& operations) : operations_(operations) {}

  v1::LattixGraphQueryResponse query(const v1::LattixGraphQueryRequest& request,
                                     tunk::wire::CallContext& context) override;

 private:
  GraphOperations& operations_;
};

class GrpcUpdateService final : public tunk::wire::LattixUpdate::Service {
 public:
  explicit GrpcUpdateService(UpdateOperations& operations) : operations_(operations) {}

  v1::LattixUpdateGroupResponse updateGroup(const v1::LattixUpdateGroupRequest& request,
                                            tunk::wire::CallContext& context) override;
  v1::LattixUpdateDocumentResponse updateDocument(const v1::LattixUpdateDocumentRequest& request,
                                                  tunk::wire::CallContext& context) override;
  v1::LattixStatsResponse stats(const v1::LattixStatsRequest& request, tunk::wire::CallContext& context) override;
  v1::LattixRemoveGroupsResponse removeGroups(const v1::LattixRemoveGroupsRequest& request,
                                              tunk::wire::CallContext& context) override;

 private:
  UpdateOperations& operations_;
};

}  // namespace lattix
