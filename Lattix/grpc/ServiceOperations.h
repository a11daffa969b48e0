// The operations of the memory node's four lattix.v1 services, as both of
// the node's ways in call them: the gRPC server (one call each, with the
// caller built from the call's metadata) and the session dispatcher (one
// request each from the session stream, with the caller built from the
// lane the request names).
//
// Every operation takes its request message and the caller, resolves the
// caller's lane itself, and returns the response or throws
// tunk::wire::RpcError with the status its caller should see; an embedder
// failure may also surface as the embedder's own error (EmbedderNotReady,
// EmbeddingBackpressureError). Implementations hold no per-call state and
// are called from many threads at once.
#pragma once

#include "Lattix/lanes/LaneResolver.h"
#include "proto/lattix/v1/graph.pb.h"
#include "proto/lattix/v1/library.pb.h"
#include "proto/lattix/v1/query.pb.h"
#include "proto/lattix/v1/update.pb.h"

namespace lattix {

// lattix.v1.LattixQuery: search, filing and removal of documents.
class QueryOperations {
 public:
  virtual ~QueryOperations() = default;
  virtual v1::LattixSearchResponse search(const v1::LattixSearchRequest& request, const LaneCaller& caller) = 0;
  virtual v1::LattixIndexResponse index(const v1::LattixIndexRequest& request, const LaneCaller& caller) = 0;
  // Reached only by requests that pass tunk::wire::checkRemoveRequest.
  virtual v1::LattixRemoveResponse remove(const v1::LattixRemoveRequest& request, const LaneCaller& caller) = 0;
};

// lattix.v1.LattixLibrary: read-only listings of groups and documents.
class LibraryOperations {
 public:
  virtual ~LibraryOperations() = default;
  virtual v1::LattixLibraryResponse library(const v1::LattixLibraryRequest& request, const LaneCaller& caller) = 0;
  virtual v1::LattixDocumentsResponse documents(const v1::LattixDocumentsRequest& request,
                                                const LaneCaller& caller) = 0;
  virtual v1::LattixExportCorpusResponse exportCorpus(const v1::LattixExportCorpusRequest& request,
                                                      const LaneCaller& caller) = 0;
};

// lattix.v1.LattixGraph: knowledge-graph queries.
class GraphOperations {
 public:
  virtual ~GraphOperations() = default;
  virtual v1::LattixGraphQueryResponse query(const v1::LattixGraphQueryRequest& request,
                                             const LaneCaller& caller) = 0;
};

// lattix.v1.LattixUpdate: changes to groups and documents, and counts.
class UpdateOperations {
 public:
  virtual ~UpdateOperations() = default;
  virtual v1::LattixUpdateGroupResponse updateGroup(const v1::LattixUpdateGroupRequest& request,
                                                    const LaneCaller& caller) = 0;
  virtual v1::LattixUpdateDocumentResponse updateDocument(const v1::LattixUpdateDocumentRequest& request,
                                                          const LaneCaller& caller) = 0;
  virtual v1::LattixStatsResponse stats(const v1::LattixStatsRequest& request, const LaneCaller& caller) = 0;
  // Direct calls only: the session stream has no case for it.
  virtual v1::LattixRemoveGroupsResponse removeGroups(const v1::LattixRemoveGroupsRequest& request,
                                                      const LaneCaller& caller) = 0;
};

// The four operation sets one server or one dispatcher serves. Each must
// outlive whatever it is handed to.
struct LattixServiceSet {
  QueryOperations& query;
  LibraryOperations& library;
  GraphOperations& graph;
  UpdateOperations& update;
};

}  // namespace lattix
