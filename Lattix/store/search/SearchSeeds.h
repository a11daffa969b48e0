// A search as the HTTP and gRPC routes hand it to the store, and what the
// knowledge graph contributes to it. Plain values and one pure function.
#pragma once

#include "Lattix/graph/GraphStore.h"

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace lattix {

struct SearchQuery {
  std::string text;
  // Entity names or tags the caller named beside the text.
  std::vector<std::string> terms;
  // One partition search per vector (the text's query-role embeddings; an
  // empty vector still searches), results in this order; the first also
  // seeds the graph's relationships. None: nothing is searched.
  std::vector<std::vector<float>> vectors;
  // The terms' own embedding, seeding further relationships; may be empty.
  std::vector<float> termVector;
  bool expand = false;
};

// What the graph contributes to a search.
struct SearchSeeds {
  std::set<std::string> entityIds;
  std::set<std::string> relationshipIds;
  std::set<std::string> predicateIds;  // reported in the trace only
  std::map<std::string, float> identifierScores;  // code: entity id -> score
};

// A code search is seeded by the identifiers in its text and terms (the
// hub cap growing with `documentCount`), any other by up to 8 entities
// whose names match the text and terms and up to 12 relationships near
// the first vector (and 12 near the term vector). An empty graph seeds
// nothing.
SearchSeeds seedSearch(const GraphStore& graph, std::size_t documentCount, const SearchQuery& query, bool code);

}  // namespace lattix
