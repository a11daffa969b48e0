#include "Lattix/graph/GraphStore.h"

#include "Kyr/home/Text.h"
#include "Lattix/graph/NumericHash.h"
#include "Lattix/graph/detail/GraphText.h"
#include "platform/unicode/CaseMapping.h"

namespace lattix {

std::string GraphStore::normalizeName(std::string_view name) {
  const auto lowered = platform::unicode::lowercased(kyr::text::trimmingWhitespaceAndNewlines(name));
  std::string result;
  for (const auto piece : detail::splitAtWhitespace(lowered)) {
    if (!result.empty()) result.push_back(' ');
    result.append(piece);
  }
  return result;
}

std::string GraphStore::normalizeKind(std::string_view kind) {
  auto result = platform::unicode::lowercased(kyr::text::trimmingWhitespaceAndNewlines(kind));
  return result.empty() ? std::string("concept") : result;
}

std::string GraphStore::normalizePredicate(std::string_view predicate) {
  return platform::unicode::lowercased(kyr::text::trimmingWhitespaceAndNewlines(predicate));
}

std::string GraphStore::entityID(std::string_view kind, std::string_view name) {
  return entityIDOfNormalized(normalizeKind(kind), normalizeName(name));
}

std::string GraphStore::entityIDOfNormalized(std::string_view kind, std::string_view normalizedName) {
  std::string text(kind);
  text += '|';
  text += normalizedName;
  return computeNumericHash(text);
}

std::string GraphStore::predicateID(std::string_view predicate) {
  return computeNumericHash(normalizePredicate(predicate));
}

std::string GraphStore::relationshipID(std::string_view subjectId, std::string_view predicate,
                                       std::string_view objectId) {
  std::string text(subjectId);
  text += '|';
  text += normalizePredicate(predicate);
  text += '|';
  text += objectId;
  return computeNumericHash(text);
}

GraphStore GraphStore::fromFacts(EntityMap entities, RelationshipMap relationships, PredicateMap predicates) {
  GraphStore graph;
  graph.entities_ = CopyOnWrite<EntityMap>(std::move(entities));
  graph.relationships_ = CopyOnWrite<RelationshipMap>(std::move(relationships));
  graph.predicates_ = CopyOnWrite<PredicateMap>(std::move(predicates));
  graph.rebuildIndexes();
  return graph;
}

void GraphStore::rebuildIndexes() {
  AdjacencyMap adjacency;
  AdjacencyMap predicateAdjacency;
  std::map<std::string, std::int64_t> counts;
  auto& predicates = predicates_.mutable_();
  for (const auto& [id, relationship] : *relationships_) {
    adjacency[relationship.subjectId].insert(id);
    adjacency[relationship.objectId].insert(id);
    const auto predicateId = predicateID(relationship.predicate);
    predicateAdjacency[predicateId].insert(id);
    counts[predicateId] += relationship.weight;
    if (!predicates.contains(predicateId)) {
      predicates.emplace(predicateId, Predicate{predicateId, relationship.predicate, std::nullopt, 0});
    }
  }
  for (auto it = predicates.begin(); it != predicates.end();) {
    const auto count = counts.find(it->first);
    if (count == counts.end() || count->second == 0) {
      it = predicates.erase(it);
    } else {
      it->second.relationshipCount = count->second;
      ++it;
    }
  }
  adjacency_ = CopyOnWrite<AdjacencyMap>(std::move(adjacency));
  predicateAdjacency_ = CopyOnWrite<AdjacencyMap>(std::move(predicateAdjacency));
}

void GraphStore::unlinkAdjacency(const std::string& entityId, const std::string& relationshipId) {
  if (!adjacency_->contains(entityId)) return;
  auto& adjacency = adjacency_.mutable_();
  auto it = adjacency.find(entityId);
  it->second.erase(relationshipId);
}

void GraphStore::removeRelationshipEverywhere(const std::string& relationshipId) {
  auto& relationships = relationships_.mutable_();
  const auto it = relationships.find(relationshipId);
  if (it == relationships.end()) return;
  const auto subjectId = it->second.subjectId;
  const auto objectId = it->second.objectId;
  relationships.erase(it);
  unlinkAdjacency(subjectId, relationshipId);
  unlinkAdjacency(objectId, relationshipId);
}

}  // namespace lattix
