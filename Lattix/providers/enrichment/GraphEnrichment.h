// Prepares the knowledge-graph part of documents before they are filed.
//
// For the items of one batch it (1) asks the extractor for the entities and
// relations of every item that still needs extraction, (2) applies the
// extraction policy to every item's relations (predicate aliases, automatic
// co-mention links), and (3) embeds, in one call to the embedding provider,
// the relation and predicate texts that have no vector yet, here or in the
// existing graph, writing the vectors back into the items. It never fails:
// a failed extraction or embedding is logged as a warning and the items go
// on without it, so search by exact names still works.
//
// Stateless; works on its own copies and may run on any thread.
#pragma once

#include "Lattix/graph/GraphStore.h"
#include "Lattix/providers/embedding/EmbeddingProviding.h"
#include "Lattix/providers/extraction/GraphExtracting.h"
#include "Lattix/policy/ExtractionPolicy.h"
#include "Lattix/records/BatchPutItem.h"

#include <vector>

namespace lattix {

class GraphEnrichment {
 public:
  GraphEnrichment() = delete;

  // The items, same length and order, enriched under the store's current
  // extraction policy. `extractor` and `existingGraph` may be null.
  static std::vector<BatchPutItem> run(std::vector<BatchPutItem> items, GraphExtracting* extractor,
                                       EmbeddingProviding& embedder, const GraphStore* existingGraph,
                                       spdlog::logger& logger);
  // The same under `policy`.
  static std::vector<BatchPutItem> run(std::vector<BatchPutItem> items, GraphExtracting* extractor,
                                       EmbeddingProviding& embedder, const GraphStore* existingGraph,
                                       spdlog::logger& logger, const ExtractionPolicy& policy);

  // `payload` with its predicates rewritten through the aliases (those
  // beginning with "auto:" excepted) and, when the co-mention rule is on,
  // an "auto:" relation appended for every pair of its entities that is not
  // explicitly linked (when the rule says so) and whose ends have fewer
  // neighbours in `existingGraph` than the hub cap. Entities are unchanged.
  static GraphPayload applyPolicyEdges(GraphPayload payload, const ExtractionPolicy& policy,
                                       const GraphStore* existingGraph);
};

}  // namespace lattix
