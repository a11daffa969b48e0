#include "Lattix/http/records/GraphAdminRecords.h"

#include "platform/json/Json.h"

namespace lattix {

void GraphEntityMutationRequest::encode(platform::json::Encoder& out) const {
  out.object().field("id", id).field("name", name).field("kind", kind);
}

GraphEntityMutationRequest GraphEntityMutationRequest::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  GraphEntityMutationRequest request;
  request.id = object.required<std::string>("id");
  request.name = object.optional<std::string>("name");
  request.kind = object.optional<std::string>("kind");
  return request;
}

void GraphMergeRequest::encode(platform::json::Encoder& out) const {
  out.object().field("from", from).field("into", into);
}

GraphMergeRequest GraphMergeRequest::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  GraphMergeRequest request;
  request.from = object.required<std::string>("from");
  request.into = object.required<std::string>("into");
  return request;
}

void GraphRelationshipDeleteRequest::encode(platform::json::Encoder& out) const { out.object().field("id", id); }

GraphRelationshipDeleteRequest GraphRelationshipDeleteRequest::decode(const platform::json::Decoder& in) {
  return {in.object().required<std::string>("id")};
}

void GraphReExtractRequest::encode(platform::json::Encoder& out) const {
  out.object().field("document_id", documentId).field("lattix", lattix);
}

GraphReExtractRequest GraphReExtractRequest::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  GraphReExtractRequest request;
  request.documentId = object.required<std::string>("document_id");
  request.lattix = object.required<DatabaseRequest>("lattix");
  return request;
}

void GraphMutationResponse::encode(platform::json::Encoder& out) const {
  out.object().field("success", success).field("surviving_id", survivingId).field("entity_count", entityCount);
}

GraphMutationResponse GraphMutationResponse::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  GraphMutationResponse response;
  response.success = object.required<bool>("success");
  response.survivingId = object.optional<std::string>("surviving_id");
  response.entityCount = object.optional<std::int64_t>("entity_count");
  return response;
}

}  // namespace lattix
