// What a search answers. SearchResult holds the ranked groups the partition
// table's searches returned (each partition with its distance), the
// steering adjustments applied and what the graph contributed; its three
// views are computed on each call. SearchAnswer is a search with the
// snapshots it read, so that what an answer shows beside the hits (their
// documents' headers, the graph block) comes from the same state as the
// hits. SearchChatResult is the shape the full search hands the chat and
// HTTP routes. Plain values.
#pragma once

#include "Lattix/index/GraphSearchTrace.h"
#include "Lattix/index/OrlanzaAdjustment.h"
#include "Lattix/index/ResultGroup.h"
#include "Lattix/graph/GraphStore.h"
#include "Lattix/records/DocumentReference.h"
#include "Lattix/registry/LattixRegistry.h"
#include "Lattix/store/search/SearchSeeds.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lattix {

struct SearchResult {
  std::vector<ResultGroup> data;
  std::vector<OrlanzaAdjustment> adjustments;
  std::optional<GraphSearchTrace> trace;

  // The partitions of every group, in order.
  std::vector<Partition> partitions() const;
  // One reference per partition: document id, partition id, owner id.
  std::vector<DocumentReference> asDocumentReference() const;
  // Each group's scores paired with its partitions, up to the shorter list.
  std::vector<std::pair<float, Partition>> partitionWithScores() const;
};

struct SearchAnswer {
  SearchResult found;
  SearchSeeds seeds;
  std::optional<LattixRegistry> registry;  // nothing: the registry was not restored
  std::optional<GraphStore> graph;         // nothing: the graph was not restored
};

struct SearchChatResult {
  std::vector<std::string> context;  // the partitions' texts
  std::vector<OrlanzaAdjustment> adjustments;
  std::vector<DocumentReference> references;
  std::vector<Partition> partitions;
  std::vector<float> scores;  // one per partition; 0 where a group has too few
  std::optional<GraphSearchTrace> trace;
  // The snapshots the search read.
  std::optional<LattixRegistry> registry;
  std::optional<GraphStore> graph;

  static SearchChatResult from(const SearchResult& result);
};

}  // namespace lattix
