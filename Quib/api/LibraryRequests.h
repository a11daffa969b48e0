// The bodies of the chat service's routes that list and change the
// caller's documents and groups (and of the administrator's variants):
// every one carries the request scope under "quib", beside the route's
// arguments.
//
// Keys are written in the order below, absent optionals left out; on
// reading, required members must be present and not null, optional ones may
// be missing or null, unknown keys are ignored, and an access outside
// "available", "restricted", "unknown" fails. No defaults are filled in
// while decoding. Decoding failures are platform::json::DecodeError. Plain
// values.
#pragma once

#include "Quib/core/Access.h"
#include "Quib/core/CoreRecords.h"
#include "Quib/core/QuibRequest.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quib {

#define QUIB_LIBRARY_CODING(Record)                \
  void encode(platform::json::Encoder& out) const; \
  static Record decode(const platform::json::Decoder& in);

// "quib".
struct DocumentListRequest {
  QuibRequest quib;
  QUIB_LIBRARY_CODING(DocumentListRequest)
};

// "quib", "limit" (page size; absent: the whole library), "after_id" (the
// cursor; absent: from the beginning).
struct GroupListRequest {
  QuibRequest quib;
  std::optional<std::int64_t> limit;
  std::optional<std::string> afterId;

  // The cursor the library fan-out takes: "after_id", or "" for the first
  // page.
  std::string cursor() const { return afterId.value_or(""); }
  QUIB_LIBRARY_CODING(GroupListRequest)
};

// "quib", "document_ids".
struct GroupsByDocumentsRequest {
  QuibRequest quib;
  std::vector<std::string> documentIds;
  QUIB_LIBRARY_CODING(GroupsByDocumentsRequest)
};

// "group_id", "label", "metadata" (required; {} is a valid value), "quib".
struct GroupMetadataRequest {
  std::string groupId;
  std::optional<std::string> label;
  Group::Metadata metadata;
  QuibRequest quib;
  QUIB_LIBRARY_CODING(GroupMetadataRequest)
};

// "group_id", "access", "label", "quib".
struct GroupModificationRequest {
  std::string groupId;
  Access access = Access::unknown;
  std::optional<std::string> label;
  QuibRequest quib;
  QUIB_LIBRARY_CODING(GroupModificationRequest)
};

// "group_id", "quib".
struct GroupRemoveRequest {
  std::string groupId;
  QuibRequest quib;
  QUIB_LIBRARY_CODING(GroupRemoveRequest)
};

// "document_access", "group_access" (checked but never acted on),
// "update", "quib".
struct ModificationRequest {
  std::optional<Access> documentAccess;
  std::optional<Access> groupAccess;
  QuibUpdate update;
  QuibRequest quib;
  QUIB_LIBRARY_CODING(ModificationRequest)
};

#undef QUIB_LIBRARY_CODING

}  // namespace quib
