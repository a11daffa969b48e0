// The graph facts that arrive with one document: named entities and the
// relations between them, as graph extraction, enrichment, code-identifier
// extraction and the filing routes produce them. Plain values.
#pragma once

#include "platform/json/CodecFwd.h"

#include <optional>
#include <string>
#include <vector>

namespace lattix {

struct EntityIn {
  std::string name;
  std::string kind;

  void encode(platform::json::Encoder& out) const;
  static EntityIn decode(const platform::json::Decoder& in);
  friend bool operator==(const EntityIn&, const EntityIn&) = default;
};

// A relation names its endpoints by entity name and its predicate by text.
struct RelationIn {
  std::string subject;
  std::string predicate;
  std::string object;
  std::optional<std::vector<float>> embedding;           // the relation's vector
  std::optional<std::vector<float>> predicateEmbedding;  // the predicate text's vector

  void encode(platform::json::Encoder& out) const;
  static RelationIn decode(const platform::json::Decoder& in);
  friend bool operator==(const RelationIn&, const RelationIn&) = default;
};

// JSON keys "entities" and "relationships", both required.
struct GraphPayload {
  std::vector<EntityIn> entities;
  std::vector<RelationIn> relationships;

  void encode(platform::json::Encoder& out) const;
  static GraphPayload decode(const platform::json::Decoder& in);
  friend bool operator==(const GraphPayload&, const GraphPayload&) = default;
};

}  // namespace lattix
