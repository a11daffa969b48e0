// The knowledge graph of one memory node: entities, the relationships
// between them and the predicates those relationships use, with two derived
// lookup indexes (entity -> relationships, predicate -> relationships).
//
// A GraphStore is a value. Copies share their maps until one of them is
// written (CopyOnWrite), so a snapshot for a reader costs a few reference
// counts. It has no locking of its own: the table mutator is its only
// writer, one operation at a time, and readers work on their own copies.
//
// Ids are numeric hashes (computeNumericHash) of normalised texts:
// an entity of normalizeKind(kind) + "|" + normalizeName(name), a
// relationship of subject id + "|" + predicate + "|" + object id, a
// predicate of its trimmed, lower-cased text.
#pragma once

#include "Lattix/graph/CopyOnWrite.h"
#include "Lattix/graph/GraphPayload.h"
#include "platform/plist/CodecFwd.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lattix {

using IdSet = std::set<std::string>;

struct Entity {
  std::string id;    // fixed at creation
  std::string name;  // display name, trimmed
  std::string kind;  // normalised, fixed at creation
  IdSet documentIds;
  std::int64_t mentionCount = 0;

  void encode(platform::plist::Encoder& out) const;
  static Entity decode(const platform::plist::Decoder& in);
  friend bool operator==(const Entity&, const Entity&) = default;
};

struct Relationship {
  std::string id;
  std::string subjectId;
  std::string predicate;  // trimmed and lower-cased
  std::string objectId;
  std::optional<std::vector<float>> embedding;
  IdSet documentIds;
  std::int64_t weight = 0;

  void encode(platform::plist::Encoder& out) const;
  static Relationship decode(const platform::plist::Decoder& in);
  friend bool operator==(const Relationship&, const Relationship&) = default;
};

struct Predicate {
  std::string id;
  std::string name;
  std::optional<std::vector<float>> embedding;
  std::int64_t relationshipCount = 0;  // sum of the weights of its relationships

  void encode(platform::plist::Encoder& out) const;
  static Predicate decode(const platform::plist::Decoder& in);
  friend bool operator==(const Predicate&, const Predicate&) = default;
};

class GraphStore {
 public:
  using EntityMap = std::map<std::string, Entity>;
  using RelationshipMap = std::map<std::string, Relationship>;
  using PredicateMap = std::map<std::string, Predicate>;
  using AdjacencyMap = std::map<std::string, IdSet>;

  // What a command that may move an entity did: where the entity now lives
  // (absent after a delete or when it was not found) and the documents whose
  // recorded entity ids must follow.
  struct MutationResult {
    std::optional<std::string> entityId;
    IdSet documentIds;
    friend bool operator==(const MutationResult&, const MutationResult&) = default;
  };

  struct EntityMatch {
    Entity entity;
    float score = 0;
  };

  struct RelationshipMatch {
    Relationship relationship;
    float score = 0;
    std::string predicateId;
  };

  struct Neighborhood {
    IdSet entities;
    IdSet relationships;
  };

  // The empty graph: all five maps empty.
  GraphStore() = default;

  // Trimmed, lower-cased, inner white space collapsed to one space.
  static std::string normalizeName(std::string_view name);
  // Trimmed and lower-cased; "concept" when nothing is left.
  static std::string normalizeKind(std::string_view kind);
  // The predicate text as stored: trimmed and lower-cased.
  static std::string normalizePredicate(std::string_view predicate);
  static std::string entityID(std::string_view kind, std::string_view name);
  static std::string predicateID(std::string_view predicate);
  static std::string relationshipID(std::string_view subjectId, std::string_view predicate,
                                    std::string_view objectId);

  const EntityMap& entities() const noexcept { return *entities_; }
  const RelationshipMap& relationships() const noexcept { return *relationships_; }
  const PredicateMap& predicates() const noexcept { return *predicates_; }
  const AdjacencyMap& adjacency() const noexcept { return *adjacency_; }
  const AdjacencyMap& predicateAdjacency() const noexcept { return *predicateAdjacency_; }

  // The state file's form: "entities", "relationships" and "predicates",
  // each a dictionary by id; the derived indexes are never written and are
  // rebuilt on reading.
  void encode(platform::plist::Encoder& out) const;
  static GraphStore decode(const platform::plist::Decoder& in);

  // Builds a graph from stored facts and rebuilds the derived indexes (the
  // decoding path of the state file).
  static GraphStore fromFacts(EntityMap entities, RelationshipMap relationships, PredicateMap predicates);

  // Recomputes adjacency, predicate adjacency and every predicate's count
  // from the relationships; adds predicates that relationships use but the
  // map lacks; drops predicates left without weight.
  void rebuildIndexes();

  // --- Mutations (the table mutator's) ---

  // Merges one document's payload; keeps the indexes current. Returns the
  // payload's entity ids, each once, in order of first appearance.
  std::vector<std::string> upsert(const GraphPayload& payload, const std::string& documentId);
  // Withdraws the document's support from the given entities and from the
  // relationships touching them.
  void detach(const std::string& documentId, const std::vector<std::string>& entityIds);
  MutationResult deleteEntity(const std::string& id);
  void deleteRelationship(const std::string& id);
  // Gives an entity a new kind and name; it moves to the new id, merging
  // into an entity that already lives there.
  MutationResult rekey(const std::string& id, std::string_view newKind, std::string_view newName);
  MutationResult mergeEntities(const std::string& from, const std::string& into);
  // The first entity (in map order) whose normalised name is `normalizedName`.
  std::optional<std::string> entityIdByName(std::string_view normalizedName) const;

  // --- Queries ---

  static std::vector<std::string> identifierTerms(std::string_view queryText, const std::vector<std::string>& entities);
  static bool looksLikeIdentifier(std::string_view word);
  static std::optional<std::string> identifier(const Entity& entity);

  std::vector<EntityMatch> matchIdentifiers(const std::vector<std::string>& terms, std::int64_t hubDegreeCap,
                                            std::int64_t limit) const;
  std::vector<EntityMatch> matchEntities(const std::optional<std::string>& nameQuery,
                                         const std::optional<IdSet>& kinds, std::int64_t limit) const;
  std::vector<RelationshipMatch> matchRelationships(const std::vector<float>& embedding, const IdSet& seeds,
                                                    std::int64_t limit) const;
  IdSet endpointIds(const IdSet& relationshipIds) const;
  Neighborhood neighborhood(const IdSet& seeds, std::int64_t hops) const;
  IdSet documentsLinkedToEntities(const IdSet& entityIds) const;
  IdSet documentsLinkedToRelationships(const IdSet& relationshipIds) const;

  friend bool operator==(const GraphStore& a, const GraphStore& b) {
    return a.entities() == b.entities() && a.relationships() == b.relationships() &&
           a.predicates() == b.predicates() && a.adjacency() == b.adjacency() &&
           a.predicateAdjacency() == b.predicateAdjacency();
  }

 private:
  // The id of an entity whose kind and name are normalised already.
  static std::string entityIDOfNormalized(std::string_view kind, std::string_view normalizedName);
  void removeRelationshipEverywhere(const std::string& relationshipId);
  void unlinkAdjacency(const std::string& entityId, const std::string& relationshipId);

  CopyOnWrite<EntityMap> entities_;
  CopyOnWrite<RelationshipMap> relationships_;
  CopyOnWrite<PredicateMap> predicates_;
  CopyOnWrite<AdjacencyMap> adjacency_;
  CopyOnWrite<AdjacencyMap> predicateAdjacency_;
};

}  // namespace lattix
