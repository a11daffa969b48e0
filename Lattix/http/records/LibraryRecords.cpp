#include "Lattix/http/records/LibraryRecords.h"

#include "platform/json/Json.h"

namespace lattix {

void LibraryRequest::encode(platform::json::Encoder& out) const {
  out.object().field("owner_id", ownerId).field("include_available", includeAvailable);
}

LibraryRequest LibraryRequest::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("owner_id"), object.optional<bool>("include_available")};
}

void LibraryDocumentRequest::encode(platform::json::Encoder& out) const {
  out.object().field("document_id", documentId);
}

LibraryDocumentRequest LibraryDocumentRequest::decode(const platform::json::Decoder& in) {
  return {in.object().required<std::string>("document_id")};
}

void LibraryResponse::encode(platform::json::Encoder& out) const { out.object().field("groups", groups); }

LibraryResponse LibraryResponse::decode(const platform::json::Decoder& in) {
  return {in.object().required<std::vector<Group>>("groups")};
}

void LibraryAccessRequest::encode(platform::json::Encoder& out) const {
  out.object()
      .field("owner_id", ownerId)
      .field("group_id", groupId)
      .field("document_id", documentId)
      .field("access", access);
}

LibraryAccessRequest LibraryAccessRequest::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  LibraryAccessRequest request;
  request.ownerId = object.required<std::string>("owner_id");
  request.groupId = object.optional<std::string>("group_id");
  request.documentId = object.optional<std::string>("document_id");
  request.access = object.required<std::string>("access");
  return request;
}

void LibraryAccessResponse::encode(platform::json::Encoder& out) const {
  out.object().field("updated", updated).field("access", access);
}

LibraryAccessResponse LibraryAccessResponse::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<bool>("updated"), object.required<std::string>("access")};
}

void ClearRequest::encode(platform::json::Encoder& out) const {
  out.object().field("confirm", confirm).field("all", all);
}

ClearRequest ClearRequest::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.optional<bool>("confirm"), object.optional<bool>("all")};
}

void ClearResponse::encode(platform::json::Encoder& out) const {
  out.object().field("cleared", cleared).field("documents", documents).field("entities", entities);
}

ClearResponse ClearResponse::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<bool>("cleared"), object.required<std::int64_t>("documents"),
          object.required<std::int64_t>("entities")};
}

}  // namespace lattix
