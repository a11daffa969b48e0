// The JSON bodies and answer of the graph administration routes.
//
// Keys, in the order written (absent optionals left out; missing or null
// reads as absent; every other key required):
//   GraphEntityMutationRequest      "id", "name", "kind"
//   GraphMergeRequest               "from", "into"
//   GraphRelationshipDeleteRequest  "id"
//   GraphReExtractRequest           "document_id", "lattix"
//   GraphMutationResponse           "success", "surviving_id", "entity_count"
// Plain values.
#pragma once

#include "Lattix/records/DatabaseRequest.h"
#include "platform/json/CodecFwd.h"

#include <cstdint>
#include <optional>
#include <string>

namespace lattix {

// The body of rename ("name"), delete and set-kind ("kind").
struct GraphEntityMutationRequest {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> kind;

  void encode(platform::json::Encoder& out) const;
  static GraphEntityMutationRequest decode(const platform::json::Decoder& in);
};

struct GraphMergeRequest {
  std::string from;  // merged away
  std::string into;  // remains

  void encode(platform::json::Encoder& out) const;
  static GraphMergeRequest decode(const platform::json::Decoder& in);
};

struct GraphRelationshipDeleteRequest {
  std::string id;

  void encode(platform::json::Encoder& out) const;
  static GraphRelationshipDeleteRequest decode(const platform::json::Decoder& in);
};

struct GraphReExtractRequest {
  std::string documentId;
  DatabaseRequest lattix;

  void encode(platform::json::Encoder& out) const;
  static GraphReExtractRequest decode(const platform::json::Decoder& in);
};

struct GraphMutationResponse {
  bool success = false;
  std::optional<std::string> survivingId;  // rename, merge, set-kind
  std::optional<std::int64_t> entityCount;  // re-extract

  void encode(platform::json::Encoder& out) const;
  static GraphMutationResponse decode(const platform::json::Decoder& in);
};

}  // namespace lattix
