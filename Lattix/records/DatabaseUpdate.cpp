#include "Lattix/records/DatabaseUpdate.h"

#include "platform/json/Json.h"

template <>
struct platform::json::Codec<lattix::DatabaseUpdate::Operation> {
  static void encode(Encoder& out, lattix::DatabaseUpdate::Operation operation) {
    out.string(lattix::rawValue(operation));
  }
  static lattix::DatabaseUpdate::Operation decode(const Decoder& in) {
    using Operation = lattix::DatabaseUpdate::Operation;
    const auto raw = in.string();
    if (raw == "remove") return Operation::remove;
    if (raw == "access") return Operation::access;
    if (raw == "group") return Operation::group;
    in.failCorrupted("Cannot initialize Operation from invalid String value " + raw);
  }
};

namespace lattix {

std::string_view rawValue(DatabaseUpdate::Operation operation) noexcept {
  switch (operation) {
    case DatabaseUpdate::Operation::remove: return "remove";
    case DatabaseUpdate::Operation::access: return "access";
    case DatabaseUpdate::Operation::group: return "group";
  }
  return "remove";
}

void DatabaseUpdate::encode(platform::json::Encoder& out) const {
  out.object().field("document_id", documentId).field("operation", operation);
}

DatabaseUpdate DatabaseUpdate::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("document_id"), object.required<Operation>("operation")};
}

void User::encode(platform::json::Encoder& out) const { out.object().field("groups", groups); }

User User::decode(const platform::json::Decoder& in) {
  return {in.object().required<std::vector<Group>>("groups")};
}

}  // namespace lattix
