// What the knowledge graph did for one search: the matched ids and names,
// the relationships the expansion walked, how many partitions it added,
// the media type asked for and how many documents got an identifier boost.
// Plain value; the document store merges it into the search answer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lattix {

struct GraphSearchTrace {
  std::vector<std::string> matchedEntityIds;
  std::vector<std::string> matchedRelationshipIds;
  std::vector<std::string> matchedPredicateIds;
  std::vector<std::string> expansionEdges;  // empty when no expansion ran
  std::int64_t expandedDocumentCount = 0;   // partitions the expansion added
  std::vector<std::string> matchedEntityNames;  // by position; "" for an unknown entity
  std::string mediaType;                        // "text", "image", "code" or ""
  std::int64_t boostedDocumentCount = 0;

  friend bool operator==(const GraphSearchTrace&, const GraphSearchTrace&) = default;
};

}  // namespace lattix
