#include "Lattix/http/records/SearchResponse.h"

#include "Lattix/index/MediaTypeCodec.h"
#include "platform/json/Json.h"

namespace lattix {

void SearchGraphEntity::encode(platform::json::Encoder& out) const {
  out.object().field("id", id).field("name", name).field("kind", kind);
}

SearchGraphEntity SearchGraphEntity::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("id"), object.required<std::string>("name"),
          object.required<std::string>("kind")};
}

void SearchGraphRelationship::encode(platform::json::Encoder& out) const {
  out.object().field("subject", subject).field("predicate", predicate).field("object", object).field("weight", weight);
}

SearchGraphRelationship SearchGraphRelationship::decode(const platform::json::Decoder& in) {
  auto fields = in.object();
  return {fields.required<std::string>("subject"), fields.required<std::string>("predicate"),
          fields.required<std::string>("object"), fields.required<std::int64_t>("weight")};
}

void SearchResponseGraph::encode(platform::json::Encoder& out) const {
  out.object()
      .field("entities", entities)
      .field("relationships", relationships)
      .field("expanded_documents", expandedDocuments);
}

SearchResponseGraph SearchResponseGraph::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::vector<SearchGraphEntity>>("entities"),
          object.required<std::vector<SearchGraphRelationship>>("relationships"),
          object.required<std::int64_t>("expanded_documents")};
}

void SearchHit::encode(platform::json::Encoder& out) const {
  out.object()
      .field("document_id", documentId)
      .field("partition_id", partitionId)
      .field("score", score)
      .field("media_type", mediaType)
      .field("name", name)
      .field("group_id", groupId);
}

SearchHit SearchHit::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("document_id"), object.required<std::string>("partition_id"),
          object.required<float>("score"),             object.required<MediaType>("media_type"),
          object.optional<std::string>("name"),        object.optional<std::string>("group_id")};
}

void SearchResponse::encode(platform::json::Encoder& out) const {
  out.object()
      .field("object", object)
      .field("texts", texts)
      .field("references", references)
      .field("graph", graph)
      .field("hits", hits);
}

SearchResponse SearchResponse::decode(const platform::json::Decoder& in) {
  auto fields = in.object();
  return {fields.required<std::string>("object"), fields.required<std::vector<std::string>>("texts"),
          fields.required<std::vector<DocumentReference>>("references"),
          fields.optional<SearchResponseGraph>("graph"), fields.optional<std::vector<SearchHit>>("hits")};
}

}  // namespace lattix
