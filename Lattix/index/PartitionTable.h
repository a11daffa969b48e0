// The memory node's table of per-document vector indexes, and the node's
// hybrid search over it.
//
// A search turns a query embedding, the graph matches the store found for
// the query text and the scope the store chose for the caller's request
// into one ranked list of partitions, combining in a fixed order: the
// scope's candidate documents, graph matches that narrow them, a
// product-quantised search inside each candidate's index (in parallel),
// identifier boosts for code, and a one-hop graph expansion (GraphExpansion.cpp).
//
// A value: copies share the index map until one is written, and each index
// is shared, never copied. The table mutator is its only writer; searches
// run on snapshots from any thread and never change them.
//
// State file ("table-<node id>"): a dictionary with "keys" (array of
// document ids) and "indices" (document id -> index), both required.
#pragma once

#include "Lattix/graph/CopyOnWrite.h"
#include "Lattix/graph/GraphStore.h"
#include "Lattix/index/GraphSearchTrace.h"
#include "Lattix/index/PartitionIndex.h"
#include "Lattix/logging/LattixLogger.h"
#include "Lattix/index/MediaType.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lattix {

class PartitionTable {
 public:
  using IndexMap = std::map<std::string, std::shared_ptr<const PartitionIndex>>;

  // Which documents one search may answer from, as the store decided it
  // from a registry snapshot and the caller's request.
  struct SearchScope {
    std::set<std::string> candidates;  // the documents whose indexes are scanned
    // The documents the graph expansion may add, computed only when an
    // expansion runs; an empty function adds none.
    std::function<std::set<std::string>()> expansionPool;
    std::optional<MediaType> mediaType;  // keeps only partitions of this type
    std::optional<std::int64_t> topK;    // at most this many hits, when >= 1
    LattixLogger::RequestTag requestTag;
  };

  // Everything one search reads besides the table.
  struct SearchInput {
    std::vector<float> embedding;
    std::set<std::string> matchedEntityIds;
    std::set<std::string> matchedRelationshipIds;
    std::set<std::string> matchedPredicateIds;  // reported in the trace only
    std::map<std::string, float> identifierScores;  // entity id -> score
    std::optional<GraphStore> graph;
    bool expand = false;
    std::int64_t k = 3;  // hits asked of each document's index
    SearchScope scope;
    MetadataLoader metadataLoader;  // may be empty
    // Where the search reports itself ("Table Search", and "Infer" when
    // indexes adjusted distances); nothing logs without one.
    std::optional<LattixLogger> logger;
  };

  struct SearchResult {
    std::vector<ResultGroup> data;  // empty or exactly one ranked group
    std::vector<OrlanzaAdjustment> adjustments;  // in candidate order
    std::optional<GraphSearchTrace> trace;
    // "Search completed in <ms>ms — <n> partitions retrieved", as logged.
    std::string summary;
    // "⚜️ Adjusted …", the text of the "Infer" event; nothing without
    // adjustments.
    std::optional<std::string> adjustmentSummary;
  };

  // An empty table.
  PartitionTable() = default;

  const std::set<std::string>& keys() const noexcept { return *keys_; }
  const IndexMap& indices() const noexcept { return *indices_; }
  // The document's index, or null.
  const PartitionIndex* index(const std::string& documentId) const;

  // Trains a new index for the document on its embedded partitions and
  // stores it with `entityIds` and `metadata`, replacing an earlier one.
  // Returns the training report, or nothing (and no change) when no
  // partition carries an embedding.
  std::optional<PartitionIndex::TrainingReport> put(const std::string& documentId,
                                                    const std::vector<Partition>& partitions,
                                                    std::vector<std::string> entityIds,
                                                    std::optional<std::vector<std::byte>> metadata,
                                                    RandomSource& random);
  // Drops the document's index and key; returns the index's entity ids
  // (empty when it had none).
  std::vector<std::string> remove(const std::string& documentId);
  // Replaces the entity ids of the document's index, when it has one.
  void setEntityIds(const std::string& documentId, std::vector<std::string> entityIds);

  SearchResult search(const SearchInput& input) const;

  // Flattens the groups into (distance, partition) pairs, sorts them by
  // distance (ties keep their order), keeps the first `limit` when given,
  // and returns them as one group, or nothing when no pair is left.
  static std::vector<ResultGroup> ranked(std::vector<ResultGroup> groups, std::optional<std::int64_t> limit);

  void encode(platform::plist::Encoder& out) const;
  static PartitionTable decode(const platform::plist::Decoder& in);

  friend bool operator==(const PartitionTable& a, const PartitionTable& b);

 private:
  CopyOnWrite<std::set<std::string>> keys_;
  CopyOnWrite<IndexMap> indices_;
};

namespace detail {

// The one-hop graph expansion of a search and its trace (GraphExpansion.cpp).
struct ExpansionContext {
  const PartitionTable::SearchInput& input;
  const PartitionTable::IndexMap& indices;
  std::size_t boostedDocumentCount;
};

std::optional<GraphSearchTrace> initialTrace(const ExpansionContext& context);
// Appends at most one group to `working`; returns the trace that replaces
// the initial one, or nothing when the expansion did not run.
std::optional<GraphSearchTrace> expand(const ExpansionContext& context, std::vector<ResultGroup>& working);
std::int64_t edgeWeight(const std::string& documentId, const GraphStore& graph, const std::set<std::string>& edges);

}  // namespace detail

}  // namespace lattix
