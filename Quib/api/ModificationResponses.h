// The answers of the chat service's modification routes, which change a
// document's or a group's access, label or metadata, or remove a group.
//
// Keys are written in the order below; an absent optional is left out,
// never null; "user" is always written (the routes send {"groups": []}).
// On reading, the keys written always are required, unknown keys are
// ignored, and an access outside "available", "restricted", "unknown"
// fails. Plain values.
#pragma once

#include "Quib/core/Access.h"
#include "Quib/core/CoreRecords.h"
#include "Quib/core/QuibRegistry.h"

#include <optional>
#include <string>
#include <vector>

namespace quib {

#define QUIB_MODIFICATION_CODING(Record)           \
  void encode(platform::json::Encoder& out) const; \
  static Record decode(const platform::json::Decoder& in);

// "document", "document_access", "group_access", "group_id", "user".
struct ModificationResponse {
  std::optional<Document> document;
  std::optional<Access> documentAccess;
  std::optional<Access> groupAccess;
  std::optional<std::string> groupId;
  User user;
  QUIB_MODIFICATION_CODING(ModificationResponse)
};

// "group_id", "access", "label", "user".
struct GroupModificationResponse {
  std::string groupId;
  std::optional<Access> access;
  std::optional<std::string> label;
  User user;
  QUIB_MODIFICATION_CODING(GroupModificationResponse)
};

// "group_id", "document_ids", "user".
struct GroupRemoveResponse {
  std::optional<std::string> groupId;
  std::vector<std::string> documentIds;
  User user;
  QUIB_MODIFICATION_CODING(GroupRemoveResponse)
};

// "group_id", "label", "metadata", "user".
struct GroupMetadataResponse {
  std::string groupId;
  std::optional<std::string> label;
  std::optional<Group::Metadata> metadata;
  User user;
  QUIB_MODIFICATION_CODING(GroupMetadataResponse)
};

#undef QUIB_MODIFICATION_CODING

}  // namespace quib
