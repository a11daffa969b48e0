#include "Lattix/providers/enrichment/GraphEnrichment.h"

#include "Kyr/home/Text.h"
#include "Lattix/policy/ExtractionPolicyStore.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <map>
#include <set>

namespace lattix {
namespace {

// What one relation is embedded as, and the ids its vectors are kept under.
struct RelationshipInput {
  std::string relationshipID;
  std::string predicateID;
  std::string predicate;
  std::string relationshipText;
};

struct ResolvedEntity {
  std::string name;
  std::string kind;
};

std::optional<ResolvedEntity> resolve(const std::string& normalizedName, const std::vector<EntityIn>& entities,
                                      const GraphStore* existingGraph) {
  for (const auto& entity : entities) {
    if (GraphStore::normalizeName(entity.name) == normalizedName) return ResolvedEntity{entity.name, entity.kind};
  }
  if (existingGraph == nullptr) return std::nullopt;
  auto id = existingGraph->entityIdByName(normalizedName);
  if (!id) return std::nullopt;
  const auto& entity = existingGraph->entities().at(*id);
  return ResolvedEntity{entity.name, entity.kind};
}

// Nothing for a relation with an empty end or predicate, an end that names
// no known entity, or both ends on one entity.
std::optional<RelationshipInput> relationshipInput(const RelationIn& relation, const std::vector<EntityIn>& entities,
                                                   const GraphStore* existingGraph) {
  auto subjectName = GraphStore::normalizeName(relation.subject);
  auto objectName = GraphStore::normalizeName(relation.object);
  auto predicate = GraphStore::normalizePredicate(relation.predicate);
  if (subjectName.empty() || objectName.empty() || predicate.empty()) return std::nullopt;
  auto subject = resolve(subjectName, entities, existingGraph);
  auto object = subject ? resolve(objectName, entities, existingGraph) : std::nullopt;
  if (!subject || !object) return std::nullopt;
  auto subjectId = GraphStore::entityID(subject->kind, subject->name);
  auto objectId = GraphStore::entityID(object->kind, object->name);
  if (subjectId == objectId) return std::nullopt;
  return RelationshipInput{GraphStore::relationshipID(subjectId, predicate, objectId),
                           GraphStore::predicateID(predicate), predicate,
                           GraphStore::normalizeKind(subject->kind) + ": " + subject->name + " " + predicate + " " +
                               GraphStore::normalizeKind(object->kind) + ": " + object->name};
}

const std::vector<float>* storedRelationshipVector(const GraphStore* graph, const std::string& id) {
  if (graph == nullptr) return nullptr;
  auto found = graph->relationships().find(id);
  return found != graph->relationships().end() && found->second.embedding ? &*found->second.embedding : nullptr;
}

const std::vector<float>* storedPredicateVector(const GraphStore* graph, const std::string& id) {
  if (graph == nullptr) return nullptr;
  auto found = graph->predicates().find(id);
  return found != graph->predicates().end() && found->second.embedding ? &*found->second.embedding : nullptr;
}

std::string pairKey(std::string a, std::string b) {
  if (b < a) std::swap(a, b);
  return a + "|" + b;
}

void extract(std::vector<BatchPutItem>& items, GraphExtracting& extractor, spdlog::logger& logger) {
  for (auto& item : items) {
    if (!item.needsExtraction) continue;
    try {
      auto payload = extractor.extract(item.texts, logger);
      if (payload.entities.empty() && payload.relationships.empty()) continue;
      item.graph = std::move(payload);
      item.needsExtraction = false;
    } catch (const std::exception& error) {
      if (logger.should_log(spdlog::level::warn)) {
        logger.warn("Graph extraction failed for doc {}: {} \u2014 keeping keyword entities", item.id, error.what());
      }
    }
  }
}

}  // namespace

std::vector<BatchPutItem> GraphEnrichment::run(std::vector<BatchPutItem> items, GraphExtracting* extractor,
                                               EmbeddingProviding& embedder, const GraphStore* existingGraph,
                                               spdlog::logger& logger) {
  return run(std::move(items), extractor, embedder, existingGraph, logger, ExtractionPolicyStore::current());
}

std::vector<BatchPutItem> GraphEnrichment::run(std::vector<BatchPutItem> items, GraphExtracting* extractor,
                                               EmbeddingProviding& embedder, const GraphStore* existingGraph,
                                               spdlog::logger& logger, const ExtractionPolicy& policy) {
  if (extractor != nullptr) extract(items, *extractor, logger);
  for (auto& item : items) item.graph = applyPolicyEdges(std::move(item.graph), policy, existingGraph);

  std::vector<std::string> texts;
  std::map<std::string, std::size_t> relationshipPositions;
  std::map<std::string, std::size_t> predicatePositions;
  for (const auto& item : items) {
    for (const auto& relation : item.graph.relationships) {
      auto input = relationshipInput(relation, item.graph.entities, existingGraph);
      if (!input) continue;
      if (!relation.embedding && !storedRelationshipVector(existingGraph, input->relationshipID) &&
          relationshipPositions.emplace(input->relationshipID, texts.size()).second) {
        texts.push_back(input->relationshipText);
      }
      if (!relation.predicateEmbedding && !storedPredicateVector(existingGraph, input->predicateID) &&
          predicatePositions.emplace(input->predicateID, texts.size()).second) {
        texts.push_back("Relationship predicate: " + input->predicate);
      }
    }
  }
  if (texts.empty()) return items;

  EmbeddingResult embedded;
  try {
    embedded = embedder.run(texts, logger, EmbeddingRole::document);
  } catch (const std::exception& error) {
    if (logger.should_log(spdlog::level::warn)) {
      logger.warn("Relationship embedding failed: {} \u2014 graph remains navigable by exact lookup", error.what());
    }
    return items;
  }
  std::stable_sort(embedded.result.begin(), embedded.result.end(),
                   [](const EmbeddingData& a, const EmbeddingData& b) { return a.index < b.index; });
  auto vectorsAt = [&](const std::map<std::string, std::size_t>& positions) {
    std::map<std::string, std::vector<float>> vectors;
    for (const auto& [id, position] : positions) {
      if (position >= embedded.result.size()) continue;
      if (const auto* floats = embedded.result[position].embedding.asFloats()) vectors.emplace(id, *floats);
    }
    return vectors;
  };
  auto relationshipVectors = vectorsAt(relationshipPositions);
  auto predicateVectors = vectorsAt(predicatePositions);

  for (auto& item : items) {
    for (auto& relation : item.graph.relationships) {
      auto input = relationshipInput(relation, item.graph.entities, existingGraph);
      if (!input) continue;
      if (!relation.embedding) {
        if (auto fresh = relationshipVectors.find(input->relationshipID); fresh != relationshipVectors.end()) {
          relation.embedding = fresh->second;
        } else if (const auto* stored = storedRelationshipVector(existingGraph, input->relationshipID)) {
          relation.embedding = *stored;
        }
      }
      if (!relation.predicateEmbedding) {
        if (auto fresh = predicateVectors.find(input->predicateID); fresh != predicateVectors.end()) {
          relation.predicateEmbedding = fresh->second;
        } else if (const auto* stored = storedPredicateVector(existingGraph, input->predicateID)) {
          relation.predicateEmbedding = *stored;
        }
      }
    }
  }
  return items;
}

GraphPayload GraphEnrichment::applyPolicyEdges(GraphPayload payload, const ExtractionPolicy& policy,
                                               const GraphStore* existingGraph) {
  if (!policy.predicateAliases.empty()) {
    for (auto& relation : payload.relationships) {
      if (relation.predicate.starts_with("auto:")) continue;
      auto key = kyr::text::lowercased(kyr::text::trimmingWhitespaceAndNewlines(relation.predicate));
      auto alias = policy.predicateAliases.find(key);
      relation.predicate = alias != policy.predicateAliases.end() ? alias->second : key;
    }
  }

  const auto& rule = policy.coMention;
  if (!rule || !rule->enabled || payload.entities.size() < 2) return payload;
  const auto edgePredicate = "auto:" + rule->predicate;
  std::set<std::string> explicitPairs;
  for (const auto& relation : payload.relationships) {
    explicitPairs.insert(
        pairKey(GraphStore::normalizeName(relation.subject), GraphStore::normalizeName(relation.object)));
  }
  auto degree = [&](const EntityIn& entity) -> std::int64_t {
    if (existingGraph == nullptr) return 0;
    auto found = existingGraph->adjacency().find(GraphStore::entityID(entity.kind, entity.name));
    return found == existingGraph->adjacency().end() ? 0 : static_cast<std::int64_t>(found->second.size());
  };
  const auto& entities = payload.entities;
  std::vector<RelationIn> edges;
  for (std::size_t a = 0; a + 1 < entities.size(); ++a) {
    for (std::size_t b = a + 1; b < entities.size(); ++b) {
      auto key = pairKey(GraphStore::normalizeName(entities[a].name), GraphStore::normalizeName(entities[b].name));
      if (rule->skipExplicitlyLinked && explicitPairs.contains(key)) continue;
      if (policy.hubDegreeCap &&
          (degree(entities[a]) >= *policy.hubDegreeCap || degree(entities[b]) >= *policy.hubDegreeCap)) {
        continue;
      }
      edges.push_back({entities[a].name, edgePredicate, entities[b].name, std::nullopt, std::nullopt});
    }
  }
  payload.relationships.insert(payload.relationships.end(), edges.begin(), edges.end());
  return payload;
}

}  // namespace lattix
