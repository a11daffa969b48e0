// A question to the knowledge graph, and its answer in the HTTP API's
// graph-response records. Plain values.
//
// With an entity name or a query embedding the query matches entities and
// relationships and expands them by `hops` (clamped to 0…3); otherwise it
// lists the most-mentioned entities the caller's lane can see.
#pragma once

#include "Lattix/store/search/GraphResponse.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lattix {

struct GraphQuery {
  std::optional<std::string> entity;
  std::optional<std::vector<float>> embedding;
  std::optional<std::set<std::string>> kinds;  // absent or empty: all kinds
  std::int64_t hops = 1;
  std::int64_t limit = 20;
  bool includeDocuments = true;
};

struct GraphQueryResult {
  std::vector<GraphResponseEntity> entities;
  std::vector<GraphResponseRelationship> relationships;
  std::vector<GraphResponseDocument> documents;
  GraphResponseStats stats;
};

}  // namespace lattix
