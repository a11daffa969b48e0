// The node's lattix.v1.LattixGraph operation: a knowledge-graph query for
// one owner in the caller's lane, for direct gRPC calls and for requests
// relayed over the session stream alike.
//
// Entities are found by name (`entity`), by the meaning of a free text
// (`query`, embedded here), or, with neither, as the most-mentioned ones;
// the store expands them over `hops` (1 when 0) up to `limit` (20 when 0),
// within the kinds asked for (trimmed and lower-cased, an empty kind read
// as "concept"), optionally with the documents they occur in. The answer
// always carries the graph's counts; the stack itself, whose scope is the
// whole node, also gets one count row per lane, ordered by lane id. An
// empty or missing graph answers empty lists and zero counts.
//
// Errors: the resolver's refusals, and the embedding provider's failure to
// embed `query`, both thrown unchanged. Holds only immutable references:
// calls run concurrently, on any threads.
#pragma once

#include "Lattix/grpc/ServiceOperations.h"
#include "Lattix/providers/embedding/EmbeddingProviding.h"
#include "Lattix/store/Database.h"

#include <memory>

namespace lattix {

class LattixGraphServiceImpl final : public GraphOperations {
 public:
  // `database`: the node's store and graph. `resolver`: turns callers into
  // lanes. `embeddingProvider`: embeds the query text.
  // REQUIRES: `resolver` and `embeddingProvider` are not null; `database`
  // outlives this object.
  LattixGraphServiceImpl(Database& database, std::shared_ptr<const LaneResolver> resolver,
                         std::shared_ptr<EmbeddingProviding> embeddingProvider)
      : database_(database), resolver_(std::move(resolver)), embeddingProvider_(std::move(embeddingProvider)) {}

  v1::LattixGraphQueryResponse query(const v1::LattixGraphQueryRequest& request, const LaneCaller& caller) override;

 private:
  Database& database_;
  const std::shared_ptr<const LaneResolver> resolver_;
  const std::shared_ptr<EmbeddingProviding> embeddingProvider_;
};

}  // namespace lattix
