#include "Quib/api/LibraryRequests.h"

#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

namespace quib {

using platform::json::Decoder;
using platform::json::Encoder;

void DocumentListRequest::encode(Encoder& out) const { out.object().field("quib", quib); }

DocumentListRequest DocumentListRequest::decode(const Decoder& in) {
  return DocumentListRequest{in.object().required<QuibRequest>("quib")};
}

void GroupListRequest::encode(Encoder& out) const {
  out.object().field("quib", quib).field("limit", limit).field("after_id", afterId);
}

GroupListRequest GroupListRequest::decode(const Decoder& in) {
  auto object = in.object();
  GroupListRequest request;
  request.quib = object.required<QuibRequest>("quib");
  request.limit = object.optional<std::int64_t>("limit");
  request.afterId = object.optional<std::string>("after_id");
  return request;
}

void GroupsByDocumentsRequest::encode(Encoder& out) const {
  out.object().field("quib", quib).field("document_ids", documentIds);
}

GroupsByDocumentsRequest GroupsByDocumentsRequest::decode(const Decoder& in) {
  auto object = in.object();
  GroupsByDocumentsRequest request;
  request.quib = object.required<QuibRequest>("quib");
  request.documentIds = object.required<std::vector<std::string>>("document_ids");
  return request;
}

void GroupMetadataRequest::encode(Encoder& out) const {
  out.object().field("group_id", groupId).field("label", label).field("metadata", metadata).field("quib", quib);
}

GroupMetadataRequest GroupMetadataRequest::decode(const Decoder& in) {
  auto object = in.object();
  GroupMetadataRequest request;
  request.groupId = object.required<std::string>("group_id");
  request.label = object.optional<std::string>("label");
  request.metadata = object.required<Group::Metadata>("metadata");
  request.quib = object.required<QuibRequest>("quib");
  return request;
}

void GroupModificationRequest::encode(Encoder& out) const {
  out.object().field("group_id", groupId).field("access", access).field("label", label).field("quib", quib);
}

GroupModificationRequest GroupModificationRequest::decode(const Decoder& in) {
  auto object = in.object();
  GroupModificationRequest request;
  request.groupId = object.required<std::string>("group_id");
  request.access = object.required<Access>("access");
  request.label = object.optional<std::string>("label");
  request.quib = object.required<QuibRequest>("quib");
  return request;
}

void GroupRemoveRequest::encode(Encoder& out) const { out.object().field("group_id", groupId).field("quib", quib); }

GroupRemoveRequest GroupRemoveRequest::decode(const Decoder& in) {
  auto object = in.object();
  GroupRemoveRequest request;
  request.groupId = object.required<std::string>("group_id");
  request.quib = object.required<QuibRequest>("quib");
  return request;
}

void ModificationRequest::encode(Encoder& out) const {
  out.object()
      .field("document_access", documentAccess)
      .field("group_access", groupAccess)
      .field("update", update)
      .field("quib", quib);
}

ModificationRequest ModificationRequest::decode(const Decoder& in) {
  auto object = in.object();
  ModificationRequest request;
  request.documentAccess = object.optional<Access>("document_access");
  request.groupAccess = object.optional<Access>("group_access");
  request.update = object.required<QuibUpdate>("update");
  request.quib = object.required<QuibRequest>("quib");
  return request;
}

}  // namespace quib
