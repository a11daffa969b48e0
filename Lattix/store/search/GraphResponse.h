// The answer of POST "/v1/graph": the entities, relationships and documents
// of the knowledge graph that a caller may see, with counts.
//
// JSON keys, in the order written (absent optionals left out; missing or
// null reads as absent; every other key required):
//   GraphResponse              "object", "entities", "relationships",
//                              "documents", "stats"
//   GraphResponseEntity        "id", "name", "kind", "score",
//                              "mention_count", "document_ids"
//   GraphResponseRelationship  "id", "subject_id", "predicate", "object_id",
//                              "weight", "document_ids"
//   GraphResponseDocument      "id", "name", "owner_id"
//   GraphResponseStats         "entity_count", "relationship_count"
// Scores are 32-bit floats. Plain values.
#pragma once

#include "platform/json/CodecFwd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lattix {

struct GraphResponseEntity {
  std::string id;
  std::string name;
  std::string kind;
  float score = 0;
  std::int64_t mentionCount = 0;
  std::vector<std::string> documentIds;

  void encode(platform::json::Encoder& out) const;
  static GraphResponseEntity decode(const platform::json::Decoder& in);
  friend bool operator==(const GraphResponseEntity&, const GraphResponseEntity&) = default;
};

struct GraphResponseRelationship {
  std::string id;
  std::string subjectId;
  std::string predicate;
  std::string objectId;
  std::int64_t weight = 0;
  std::vector<std::string> documentIds;

  void encode(platform::json::Encoder& out) const;
  static GraphResponseRelationship decode(const platform::json::Decoder& in);
  friend bool operator==(const GraphResponseRelationship&, const GraphResponseRelationship&) = default;
};

struct GraphResponseDocument {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> ownerId;

  void encode(platform::json::Encoder& out) const;
  static GraphResponseDocument decode(const platform::json::Decoder& in);
  friend bool operator==(const GraphResponseDocument&, const GraphResponseDocument&) = default;
};

struct GraphResponseStats {
  std::int64_t entityCount = 0;
  std::int64_t relationshipCount = 0;

  void encode(platform::json::Encoder& out) const;
  static GraphResponseStats decode(const platform::json::Decoder& in);
  friend bool operator==(const GraphResponseStats&, const GraphResponseStats&) = default;
};

struct GraphResponse {
  std::string object;
  std::vector<GraphResponseEntity> entities;
  std::vector<GraphResponseRelationship> relationships;
  std::vector<GraphResponseDocument> documents;
  std::optional<GraphResponseStats> stats;

  void encode(platform::json::Encoder& out) const;
  static GraphResponse decode(const platform::json::Decoder& in);
  friend bool operator==(const GraphResponse&, const GraphResponse&) = default;
};

}  // namespace lattix
