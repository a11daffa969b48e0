// The changes of a GraphStore: filing and detaching a document's facts and
// the administration commands (delete, rename, re-kind, merge).
#include "Lattix/graph/GraphStore.h"

#include "Kyr/home/Text.h"

#include <algorithm>
#include <unordered_map>

namespace lattix {

std::vector<std::string> GraphStore::upsert(const GraphPayload& payload, const std::string& documentId) {
  std::unordered_map<std::string, std::string> localIds;  // normalised name -> entity id
  std::vector<std::string> result;
  auto& entities = entities_.mutable_();
  for (const auto& entry : payload.entities) {
    const auto name = kyr::text::trimmingWhitespaceAndNewlines(entry.name);
    if (name.empty()) continue;
    const auto normalizedName = normalizeName(name);
    const auto kind = normalizeKind(entry.kind);
    const auto id = entityIDOfNormalized(kind, normalizedName);
    if (auto existing = entities.find(id); existing != entities.end()) {
      existing->second.documentIds.insert(documentId);
      existing->second.mentionCount += 1;
    } else {
      entities.emplace(id, Entity{id, std::string(name), kind, {documentId}, 1});
    }
    localIds[normalizedName] = id;
    if (std::find(result.begin(), result.end(), id) == result.end()) result.push_back(id);
  }

  for (const auto& relation : payload.relationships) {
    const auto predicate = normalizePredicate(relation.predicate);
    if (predicate.empty()) continue;
    const auto resolve = [&](std::string_view endpoint) -> std::optional<std::string> {
      const auto normalized = normalizeName(endpoint);
      if (auto local = localIds.find(normalized); local != localIds.end()) return local->second;
      return entityIdByName(normalized);
    };
    const auto subjectId = resolve(relation.subject);
    const auto objectId = resolve(relation.object);
    if (!subjectId || !objectId || *subjectId == *objectId) continue;

    const auto id = relationshipID(*subjectId, predicate, *objectId);
    auto& relationships = relationships_.mutable_();
    if (auto existing = relationships.find(id); existing != relationships.end()) {
      existing->second.documentIds.insert(documentId);
      existing->second.weight += 1;
      if (!existing->second.embedding) existing->second.embedding = relation.embedding;
    } else {
      relationships.emplace(id, Relationship{id, *subjectId, predicate, *objectId, relation.embedding, {documentId}, 1});
    }
    auto& adjacency = adjacency_.mutable_();
    adjacency[*subjectId].insert(id);
    adjacency[*objectId].insert(id);

    const auto predicateId = predicateID(predicate);
    auto& predicates = predicates_.mutable_();
    if (auto existing = predicates.find(predicateId); existing != predicates.end()) {
      existing->second.relationshipCount += 1;
      if (!existing->second.embedding) existing->second.embedding = relation.predicateEmbedding;
    } else {
      predicates.emplace(predicateId, Predicate{predicateId, predicate, relation.predicateEmbedding, 1});
    }
    predicateAdjacency_.mutable_()[predicateId].insert(id);
  }
  return result;
}

std::optional<std::string> GraphStore::entityIdByName(std::string_view normalizedName) const {
  for (const auto& [id, entity] : *entities_) {
    if (normalizeName(entity.name) == normalizedName) return id;
  }
  return std::nullopt;
}

void GraphStore::detach(const std::string& documentId, const std::vector<std::string>& entityIds) {
  IdSet candidates;
  for (const auto& entityId : entityIds) {
    if (auto it = adjacency_->find(entityId); it != adjacency_->end()) {
      candidates.insert(it->second.begin(), it->second.end());
    }
  }
  for (const auto& relationshipId : candidates) {
    const auto it = relationships_->find(relationshipId);
    if (it == relationships_->end() || !it->second.documentIds.contains(documentId)) continue;
    auto& relationship = relationships_.mutable_().at(relationshipId);
    relationship.documentIds.erase(documentId);
    relationship.weight = std::max<std::int64_t>(relationship.weight - 1, 0);
    if (relationship.documentIds.empty()) removeRelationshipEverywhere(relationshipId);
  }
  for (const auto& entityId : entityIds) {
    const auto it = entities_->find(entityId);
    if (it == entities_->end() || !it->second.documentIds.contains(documentId)) continue;
    auto& entities = entities_.mutable_();
    auto& entity = entities.at(entityId);
    entity.documentIds.erase(documentId);
    entity.mentionCount = std::max<std::int64_t>(entity.mentionCount - 1, 0);
    if (!entity.documentIds.empty()) continue;
    entities.erase(entityId);
    if (auto links = adjacency_->find(entityId); links != adjacency_->end()) {
      const auto relationshipIds = links->second;
      for (const auto& relationshipId : relationshipIds) removeRelationshipEverywhere(relationshipId);
      adjacency_.mutable_().erase(entityId);
    }
  }
  rebuildIndexes();
}

GraphStore::MutationResult GraphStore::deleteEntity(const std::string& id) {
  const auto it = entities_->find(id);
  if (it == entities_->end()) return {};
  const auto documentIds = it->second.documentIds;
  entities_.mutable_().erase(id);
  if (auto links = adjacency_->find(id); links != adjacency_->end()) {
    const auto relationshipIds = links->second;
    for (const auto& relationshipId : relationshipIds) removeRelationshipEverywhere(relationshipId);
    adjacency_.mutable_().erase(id);
  }
  rebuildIndexes();
  return {std::nullopt, documentIds};
}

void GraphStore::deleteRelationship(const std::string& id) {
  if (!relationships_->contains(id)) return;
  removeRelationshipEverywhere(id);
  rebuildIndexes();
}

GraphStore::MutationResult GraphStore::rekey(const std::string& id, std::string_view newKind,
                                             std::string_view newName) {
  const auto found = entities_->find(id);
  if (found == entities_->end()) return {};
  const auto kind = normalizeKind(newKind);
  const std::string name(kyr::text::trimmingWhitespaceAndNewlines(newName));
  if (name.empty()) return {id, {}};
  const auto newId = entityIDOfNormalized(kind, normalizeName(name));
  auto& entities = entities_.mutable_();
  if (newId == id) {
    entities.at(id).name = name;
    return {id, {}};
  }

  const Entity old = found->second;
  IdSet resultDocuments = old.documentIds;
  if (auto target = entities.find(newId); target != entities.end()) {
    target->second.documentIds.insert(old.documentIds.begin(), old.documentIds.end());
    target->second.mentionCount += old.mentionCount;
    resultDocuments.insert(target->second.documentIds.begin(), target->second.documentIds.end());
  } else {
    entities.emplace(newId, Entity{newId, name, kind, old.documentIds, old.mentionCount});
  }
  entities.erase(id);

  IdSet relationshipIds;
  if (auto links = adjacency_->find(id); links != adjacency_->end()) relationshipIds = links->second;
  for (const auto& relationshipId : relationshipIds) {
    const auto existing = relationships_->find(relationshipId);
    if (existing == relationships_->end()) continue;
    const Relationship moved = existing->second;
    removeRelationshipEverywhere(relationshipId);
    const auto subjectId = moved.subjectId == id ? newId : moved.subjectId;
    const auto objectId = moved.objectId == id ? newId : moved.objectId;
    if (subjectId == objectId) continue;
    const auto movedId = relationshipID(subjectId, moved.predicate, objectId);
    auto& relationships = relationships_.mutable_();
    if (auto target = relationships.find(movedId); target != relationships.end()) {
      target->second.weight += moved.weight;
      target->second.documentIds.insert(moved.documentIds.begin(), moved.documentIds.end());
    } else {
      relationships.emplace(movedId, Relationship{movedId, subjectId, moved.predicate, objectId, std::nullopt,
                                                  moved.documentIds, moved.weight});
    }
    auto& adjacency = adjacency_.mutable_();
    adjacency[subjectId].insert(movedId);
    adjacency[objectId].insert(movedId);
  }
  adjacency_.mutable_().erase(id);
  rebuildIndexes();
  return {newId, resultDocuments};
}

GraphStore::MutationResult GraphStore::mergeEntities(const std::string& from, const std::string& into) {
  const auto target = entities_->find(into);
  if (from != into && target != entities_->end() && entities_->contains(from)) {
    const auto kind = target->second.kind;
    const auto name = target->second.name;
    return rekey(from, kind, name);
  }
  if (target != entities_->end()) return {into, {}};
  return {};
}

}  // namespace lattix
