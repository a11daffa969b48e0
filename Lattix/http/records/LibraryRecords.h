// The JSON bodies and answers of the library routes ("/v1/library",
// "/v1/library/document", "/v1/library/access", "/v1/clear").
//
// Keys, in the order written (absent optionals left out; missing or null
// reads as absent; every other key required):
//   LibraryRequest          "owner_id", "include_available"
//   LibraryDocumentRequest  "document_id"
//   LibraryResponse         "groups" (groups as the store writes them)
//   LibraryAccessRequest    "owner_id", "group_id", "document_id", "access"
//   LibraryAccessResponse   "updated", "access"
//   ClearRequest            "confirm", "all"
//   ClearResponse           "cleared", "documents", "entities"
// The access asked for is read as plain text: the route, not the decoder,
// decides which texts it takes. Plain values.
#pragma once

#include "Lattix/records/Group.h"
#include "platform/json/CodecFwd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lattix {

struct LibraryRequest {
  std::string ownerId;
  std::optional<bool> includeAvailable;

  void encode(platform::json::Encoder& out) const;
  static LibraryRequest decode(const platform::json::Decoder& in);
};

struct LibraryDocumentRequest {
  std::string documentId;

  void encode(platform::json::Encoder& out) const;
  static LibraryDocumentRequest decode(const platform::json::Decoder& in);
};

struct LibraryResponse {
  std::vector<Group> groups;

  void encode(platform::json::Encoder& out) const;
  static LibraryResponse decode(const platform::json::Decoder& in);
};

struct LibraryAccessRequest {
  std::string ownerId;
  std::optional<std::string> groupId;
  std::optional<std::string> documentId;
  std::string access;

  void encode(platform::json::Encoder& out) const;
  static LibraryAccessRequest decode(const platform::json::Decoder& in);
};

struct LibraryAccessResponse {
  bool updated = false;
  std::string access;

  void encode(platform::json::Encoder& out) const;
  static LibraryAccessResponse decode(const platform::json::Decoder& in);
};

struct ClearRequest {
  std::optional<bool> confirm;
  std::optional<bool> all;

  void encode(platform::json::Encoder& out) const;
  static ClearRequest decode(const platform::json::Decoder& in);
};

struct ClearResponse {
  bool cleared = true;
  std::int64_t documents = 0;
  std::int64_t entities = 0;

  void encode(platform::json::Encoder& out) const;
  static ClearResponse decode(const platform::json::Decoder& in);
};

}  // namespace lattix
