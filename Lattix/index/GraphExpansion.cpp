// The one-hop graph expansion of a table search and its trace.
#include "Lattix/index/PartitionTable.h"

#include <algorithm>

namespace lattix::detail {
namespace {

using IdSet = std::set<std::string>;

GraphSearchTrace makeTrace(const ExpansionContext& context, std::vector<std::string> expansionEdges,
                           std::int64_t expandedDocumentCount) {
  const auto& input = context.input;
  GraphSearchTrace trace;
  trace.matchedEntityIds.assign(input.matchedEntityIds.begin(), input.matchedEntityIds.end());
  trace.matchedRelationshipIds.assign(input.matchedRelationshipIds.begin(), input.matchedRelationshipIds.end());
  trace.matchedPredicateIds.assign(input.matchedPredicateIds.begin(), input.matchedPredicateIds.end());
  trace.expansionEdges = std::move(expansionEdges);
  trace.expandedDocumentCount = expandedDocumentCount;
  for (const auto& id : trace.matchedEntityIds) {
    std::string name;
    if (input.graph) {
      if (auto entity = input.graph->entities().find(id); entity != input.graph->entities().end()) {
        name = entity->second.name;
      }
    }
    trace.matchedEntityNames.push_back(std::move(name));
  }
  if (input.scope.mediaType) trace.mediaType = std::string(rawValue(*input.scope.mediaType));
  trace.boostedDocumentCount = static_cast<std::int64_t>(context.boostedDocumentCount);
  return trace;
}

}  // namespace

std::int64_t edgeWeight(const std::string& documentId, const GraphStore& graph, const IdSet& edges) {
  std::int64_t weight = 0;
  for (const auto& id : edges) {
    const auto relationship = graph.relationships().find(id);
    if (relationship != graph.relationships().end() && relationship->second.documentIds.contains(documentId)) {
      weight += relationship->second.weight;
    }
  }
  return weight;
}

std::optional<GraphSearchTrace> initialTrace(const ExpansionContext& context) {
  const auto& input = context.input;
  if (input.matchedEntityIds.empty() && input.scope.mediaType != MediaType::code &&
      input.matchedRelationshipIds.empty()) {
    return std::nullopt;
  }
  return makeTrace(context, {}, 0);
}

std::optional<GraphSearchTrace> expand(const ExpansionContext& context, std::vector<ResultGroup>& working) {
  const auto& input = context.input;
  if (!input.graph || input.graph->entities().empty()) return std::nullopt;
  const auto& graph = *input.graph;

  IdSet found;
  IdSet existingPartitions;
  for (const auto& group : working) {
    for (const auto& partition : group.partitions) {
      found.insert(partition.documentId);
      existingPartitions.insert(partition.id);
    }
  }
  IdSet seeds = input.matchedEntityIds;
  const auto endpoints = graph.endpointIds(input.matchedRelationshipIds);
  seeds.insert(endpoints.begin(), endpoints.end());
  for (const auto& documentId : found) {
    if (auto index = context.indices.find(documentId); index != context.indices.end()) {
      seeds.insert(index->second->entityIds().begin(), index->second->entityIds().end());
    }
  }
  if (seeds.empty()) return std::nullopt;

  const auto around = graph.neighborhood(seeds, 1);

  const IdSet pool = input.scope.expansionPool ? input.scope.expansionPool() : IdSet{};
  std::vector<std::pair<std::int64_t, std::string>> ordered;
  for (const auto& documentId : graph.documentsLinkedToEntities(around.entities)) {
    if (pool.contains(documentId) && !found.contains(documentId)) {
      ordered.emplace_back(edgeWeight(documentId, graph, around.relationships), documentId);
    }
  }
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(2 * input.k, 0));
  if (ordered.size() > keep) ordered.resize(keep);

  ResultGroup added;
  for (const auto& [weight, documentId] : ordered) {
    const auto index = context.indices.find(documentId);
    if (index == context.indices.end()) continue;
    const auto hits = index->second->searchWithScores(input.embedding, 1, input.metadataLoader);
    if (hits.empty() || existingPartitions.contains(hits.front().first.id)) continue;
    existingPartitions.insert(hits.front().first.id);
    added.scores.push_back(hits.front().second * 1.1f);
    added.partitions.push_back(hits.front().first);
  }
  const auto addedCount = static_cast<std::int64_t>(added.partitions.size());
  if (addedCount > 0) working.push_back(std::move(added));
  return makeTrace(context, std::vector<std::string>(around.relationships.begin(), around.relationships.end()),
                   addedCount);
}

}  // namespace lattix::detail
