// A group (library folder) of an owner's documents, and the outcome of
// removing groups. Plain values.
//
// Group keys: "id", "label", "owner_id" (required), "documents" (always
// written, an empty array when missing on reading), "access",
// "total_earnings", "metadata" (left out when absent). Metadata keys:
// "description" (left out when absent), "tags" (always written, empty when
// missing on reading). Groups kept in the registry carry no documents and
// no earnings; the listings fill both in when they hand groups out.
#pragma once

#include "Lattix/records/CodingSupport.h"
#include "Lattix/records/Document.h"
#include "Lattix/records/Access.h"

#include <optional>
#include <string>
#include <vector>

namespace lattix {

struct Group {
  struct Metadata {
    std::optional<std::string> description;
    std::vector<std::string> tags;

    void encode(platform::json::Encoder& out) const;
    void encode(platform::plist::Encoder& out) const;
    static Metadata decode(const platform::json::Decoder& in);
    static Metadata decode(const platform::plist::Decoder& in);
  };

  std::string id;
  std::string label;
  std::string ownerId;
  std::vector<Document> documents;
  std::optional<Access> access;
  std::optional<double> totalEarnings;
  std::optional<Metadata> metadata;

  void encode(platform::json::Encoder& out) const;
  void encode(platform::plist::Encoder& out) const;
  static Group decode(const platform::json::Decoder& in);
  static Group decode(const platform::plist::Decoder& in);
};

// The groups that were removed (in the order asked, each once), the
// documents unlinked from their owner and those that lost their last owner,
// group after group.
struct GroupRemoval {
  std::vector<std::string> groups;
  std::vector<std::string> unlinked;
  std::vector<std::string> fullyRemoved;
  friend bool operator==(const GroupRemoval&, const GroupRemoval&) = default;
};

}  // namespace lattix
