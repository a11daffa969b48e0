// The update that travels with a batch of documents to file, and the user
// record of the embedding answers. Plain values.
//
// DatabaseUpdate keys: "document_id" and "operation" ("remove", "access" or
// "group", case-sensitive), both required. Only `remove` has an effect: the
// batch put removes the named document after filing. User key: "groups"
// (required, always written).
#pragma once

#include "Lattix/records/Group.h"

#include <string>
#include <string_view>
#include <vector>

namespace lattix {

struct DatabaseUpdate {
  enum class Operation { remove, access, group };

  std::string documentId;
  Operation operation = Operation::remove;

  void encode(platform::json::Encoder& out) const;
  static DatabaseUpdate decode(const platform::json::Decoder& in);
  friend bool operator==(const DatabaseUpdate&, const DatabaseUpdate&) = default;
};

std::string_view rawValue(DatabaseUpdate::Operation operation) noexcept;

struct User {
  std::vector<Group> groups;

  void encode(platform::json::Encoder& out) const;
  static User decode(const platform::json::Decoder& in);
};

}  // namespace lattix
