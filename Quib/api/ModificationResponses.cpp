#include "Quib/api/ModificationResponses.h"

#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

namespace quib {

using platform::json::Decoder;
using platform::json::Encoder;

void ModificationResponse::encode(Encoder& out) const {
  out.object()
      .field("document", document)
      .field("document_access", documentAccess)
      .field("group_access", groupAccess)
      .field("group_id", groupId)
      .field("user", user);
}

ModificationResponse ModificationResponse::decode(const Decoder& in) {
  auto object = in.object();
  ModificationResponse response;
  response.document = object.optional<Document>("document");
  response.documentAccess = object.optional<Access>("document_access");
  response.groupAccess = object.optional<Access>("group_access");
  response.groupId = object.optional<std::string>("group_id");
  response.user = object.required<User>("user");
  return response;
}

void GroupModificationResponse::encode(Encoder& out) const {
  out.object().field("group_id", groupId).field("access", access).field("label", label).field("user", user);
}

GroupModificationResponse GroupModificationResponse::decode(const Decoder& in) {
  auto object = in.object();
  GroupModificationResponse response;
  response.groupId = object.required<std::string>("group_id");
  response.access = object.optional<Access>("access");
  response.label = object.optional<std::string>("label");
  response.user = object.required<User>("user");
  return response;
}

void GroupRemoveResponse::encode(Encoder& out) const {
  out.object().field("group_id", groupId).field("document_ids", documentIds).field("user", user);
}

GroupRemoveResponse GroupRemoveResponse::decode(const Decoder& in) {
  auto object = in.object();
  GroupRemoveResponse response;
  response.groupId = object.optional<std::string>("group_id");
  response.documentIds = object.required<std::vector<std::string>>("document_ids");
  response.user = object.required<User>("user");
  return response;
}

void GroupMetadataResponse::encode(Encoder& out) const {
  out.object().field("group_id", groupId).field("label", label).field("metadata", metadata).field("user", user);
}

GroupMetadataResponse GroupMetadataResponse::decode(const Decoder& in) {
  auto object = in.object();
  GroupMetadataResponse response;
  response.groupId = object.required<std::string>("group_id");
  response.label = object.optional<std::string>("label");
  response.metadata = object.optional<Group::Metadata>("metadata");
  response.user = object.required<User>("user");
  return response;
}

}  // namespace quib
