// The answer of POST "/v1/search": the ranked partitions' texts, their
// references and hits, and what the knowledge graph contributed.
//
// JSON keys, in the order written (absent optionals left out; missing or
// null reads as absent; every other key required):
//   SearchResponse           "object", "texts", "references", "graph",
//                            "hits"
//   SearchResponseGraph      "entities", "relationships",
//                            "expanded_documents"
//   SearchGraphEntity        "id", "name", "kind"
//   SearchGraphRelationship  "subject", "predicate", "object", "weight"
//   SearchHit                "document_id", "partition_id", "score",
//                            "media_type", "name", "group_id"
// Scores are 32-bit floats. Plain values.
#pragma once

#include "Lattix/index/MediaType.h"
#include "Lattix/records/DocumentReference.h"
#include "platform/json/CodecFwd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lattix {

struct SearchGraphEntity {
  std::string id;
  std::string name;
  std::string kind;

  void encode(platform::json::Encoder& out) const;
  static SearchGraphEntity decode(const platform::json::Decoder& in);
  friend bool operator==(const SearchGraphEntity&, const SearchGraphEntity&) = default;
};

struct SearchGraphRelationship {
  std::string subject;
  std::string predicate;
  std::string object;
  std::int64_t weight = 0;

  void encode(platform::json::Encoder& out) const;
  static SearchGraphRelationship decode(const platform::json::Decoder& in);
  friend bool operator==(const SearchGraphRelationship&, const SearchGraphRelationship&) = default;
};

struct SearchResponseGraph {
  std::vector<SearchGraphEntity> entities;
  std::vector<SearchGraphRelationship> relationships;
  std::int64_t expandedDocuments = 0;

  void encode(platform::json::Encoder& out) const;
  static SearchResponseGraph decode(const platform::json::Decoder& in);
  friend bool operator==(const SearchResponseGraph&, const SearchResponseGraph&) = default;
};

struct SearchHit {
  std::string documentId;
  std::string partitionId;
  float score = 0;
  MediaType mediaType = MediaType::text;
  std::optional<std::string> name;
  std::optional<std::string> groupId;

  void encode(platform::json::Encoder& out) const;
  static SearchHit decode(const platform::json::Decoder& in);
  friend bool operator==(const SearchHit&, const SearchHit&) = default;
};

struct SearchResponse {
  std::string object;
  std::vector<std::string> texts;
  std::vector<DocumentReference> references;
  std::optional<SearchResponseGraph> graph;
  std::optional<std::vector<SearchHit>> hits;

  void encode(platform::json::Encoder& out) const;
  static SearchResponse decode(const platform::json::Decoder& in);
};

}  // namespace lattix
