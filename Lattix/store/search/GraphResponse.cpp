#include "Lattix/store/search/GraphResponse.h"

#include "platform/json/Json.h"

namespace lattix {

void GraphResponseEntity::encode(platform::json::Encoder& out) const {
  out.object()
      .field("id", id)
      .field("name", name)
      .field("kind", kind)
      .field("score", score)
      .field("mention_count", mentionCount)
      .field("document_ids", documentIds);
}

GraphResponseEntity GraphResponseEntity::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("id"),          object.required<std::string>("name"),
          object.required<std::string>("kind"),        object.required<float>("score"),
          object.required<std::int64_t>("mention_count"), object.required<std::vector<std::string>>("document_ids")};
}

void GraphResponseRelationship::encode(platform::json::Encoder& out) const {
  out.object()
      .field("id", id)
      .field("subject_id", subjectId)
      .field("predicate", predicate)
      .field("object_id", objectId)
      .field("weight", weight)
      .field("document_ids", documentIds);
}

GraphResponseRelationship GraphResponseRelationship::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("id"),        object.required<std::string>("subject_id"),
          object.required<std::string>("predicate"), object.required<std::string>("object_id"),
          object.required<std::int64_t>("weight"),   object.required<std::vector<std::string>>("document_ids")};
}

void GraphResponseDocument::encode(platform::json::Encoder& out) const {
  out.object().field("id", id).field("name", name).field("owner_id", ownerId);
}

GraphResponseDocument GraphResponseDocument::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("id"), object.optional<std::string>("name"),
          object.optional<std::string>("owner_id")};
}

void GraphResponseStats::encode(platform::json::Encoder& out) const {
  out.object().field("entity_count", entityCount).field("relationship_count", relationshipCount);
}

GraphResponseStats GraphResponseStats::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::int64_t>("entity_count"), object.required<std::int64_t>("relationship_count")};
}

void GraphResponse::encode(platform::json::Encoder& out) const {
  out.object()
      .field("object", object)
      .field("entities", entities)
      .field("relationships", relationships)
      .field("documents", documents)
      .field("stats", stats);
}

GraphResponse GraphResponse::decode(const platform::json::Decoder& in) {
  auto fields = in.object();
  return {fields.required<std::string>("object"),
          fields.required<std::vector<GraphResponseEntity>>("entities"),
          fields.required<std::vector<GraphResponseRelationship>>("relationships"),
          fields.required<std::vector<GraphResponseDocument>>("documents"),
          fields.optional<GraphResponseStats>("stats")};
}

}  // namespace lattix
