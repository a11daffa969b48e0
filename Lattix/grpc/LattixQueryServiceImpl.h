// The node's lattix.v1.LattixQuery operations: Search, Index and Remove, for
// direct gRPC calls and for requests relayed over the session stream alike.
//
// Search finds the partitions nearest to one query for one owner within the
// caller's lane: it takes the caller's query vector, or embeds the query
// text (repeated texts come from a process-wide cache of 256 vectors), seeds
// the store's partition search with the knowledge-graph entities and
// relationships the query names (identifier matches for code), and maps the
// ranked partitions, optionally with their documents' names, groups,
// metadata and own addresses, together with the graph trace. It writes one
// "[timing] search" line per call. A failed query embedding is logged as a
// warning and the search goes on without that vector; a node whose index
// was built by another embedder answers every search with no results.
//
// Index validates a batch of documents against the registry (lanes, group
// owners) and the running embedder (vector widths), embeds the texts that
// arrive without vectors, and answers with the accepted documents before
// their filing: graph enrichment and the store's put (and, when asked,
// code-relation enrichment) run afterwards as tracked background work, so
// a shutdown that drains the tracker files everything Index accepted. A
// request either passes every check and is filed whole, or fails and files
// nothing. Until the store has reconciled its embedder stamp with the
// running embedder Index is refused with UNAVAILABLE, so no early filing can
// mix vector spaces. A text the embedder gives no vector fails its request.
// Failed Index calls are logged as warnings.
//
// Remove queues the removal of named documents and answers without waiting,
// or has the store remove all of an owner's documents in the caller's lane
// and reports how many it removed.
//
// Writes work in the caller's own lane (see ownLane). Errors are
// tunk::wire::RpcError with the status the caller should see, except a full
// embedding queue (EmbeddingBackpressureError) and other embedder failures
// during Index, which are thrown unchanged.
//
// Holds only immutable references: any number of calls may run at once, on
// any threads. Logs through the database's base logger.
#pragma once

#include "Lattix/grpc/ServiceOperations.h"
#include "Lattix/providers/embedding/EmbeddingProviding.h"
#include "Lattix/providers/enrichment/CodeRelationQueue.h"
#include "Lattix/providers/extraction/GraphExtracting.h"
#include "Lattix/state/QueryEmbeddingCache.h"
#include "Lattix/store/Database.h"
#include "http/server/BackgroundTasks.h"

#include <memory>

namespace lattix {

class LattixQueryServiceImpl final : public QueryOperations {
 public:
  // Query texts whose vectors the process keeps.
  static constexpr std::size_t queryCacheCapacity = 256;

  // `database`: the node's store. `resolver`: turns callers into lanes.
  // `embeddingProvider`: embeds query texts and the texts Index receives
  // without vectors. `graphExtractor`: extracts the graphs of filed text
  // documents (may be null: no model extraction). `codeRelations`: takes
  // the code documents of filings that ask for code relations.
  // `filings`: the tracker that runs each accepted filing after Index has
  // answered.
  // REQUIRES: `resolver`, `embeddingProvider` and `codeRelations` are not
  // null. `database` and `filings` outlive this object, and `filings` is
  // drained (after the gRPC server and the session client have stopped)
  // before the database is shut down.
  LattixQueryServiceImpl(Database& database, std::shared_ptr<const LaneResolver> resolver,
                         std::shared_ptr<EmbeddingProviding> embeddingProvider,
                         std::shared_ptr<GraphExtracting> graphExtractor,
                         std::shared_ptr<CodeRelationQueue> codeRelations, http::server::BackgroundTasks& filings);

  // Throws only the resolver's refusals.
  v1::LattixSearchResponse search(const v1::LattixSearchRequest& request, const LaneCaller& caller) override;
  // Always answers `success` true; every failure is thrown.
  v1::LattixIndexResponse index(const v1::LattixIndexRequest& request, const LaneCaller& caller) override;
  // Always answers `success` true. An empty `owner_id` is passed on as it is.
  v1::LattixRemoveResponse remove(const v1::LattixRemoveRequest& request, const LaneCaller& caller) override;

  // The process's one cache of query vectors, keyed by the exact query text;
  // shared by every instance.
  static QueryEmbeddingCache& queryEmbeddingCache();

 private:
  v1::LattixIndexResponse indexChecked(const v1::LattixIndexRequest& request, const LaneCaller& caller);

  Database& database_;
  const std::shared_ptr<const LaneResolver> resolver_;
  const std::shared_ptr<EmbeddingProviding> embeddingProvider_;
  const std::shared_ptr<GraphExtracting> graphExtractor_;
  const std::shared_ptr<CodeRelationQueue> codeRelations_;
  http::server::BackgroundTasks& filings_;
};

}  // namespace lattix
