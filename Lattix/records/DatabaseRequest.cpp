#include "Lattix/records/DatabaseRequest.h"

#include "Lattix/index/MediaTypeCodec.h"
#include "platform/json/Json.h"
#include "platform/unicode/CaseMapping.h"

template <>
struct platform::json::Codec<lattix::DatabaseRequestScope> {
  static void encode(Encoder& out, lattix::DatabaseRequestScope scope) { out.string(lattix::rawValue(scope)); }
  static lattix::DatabaseRequestScope decode(const Decoder& in) {
    const auto raw = in.string();
    if (raw == "global") return lattix::DatabaseRequestScope::global;
    if (raw == "personal") return lattix::DatabaseRequestScope::personal;
    in.failCorrupted("Cannot initialize DatabaseRequestScope from invalid String value " + raw);
  }
};

namespace lattix {

std::string_view rawValue(DatabaseRequestScope scope) noexcept {
  return scope == DatabaseRequestScope::global ? "global" : "personal";
}

DatabaseRequest DatabaseRequest::forOwner(std::string ownerId, kyr::LaneID lane) {
  DatabaseRequest request;
  request.ownerId = std::move(ownerId);
  request.lane = std::move(lane);
  return request;
}

DatabaseRequest DatabaseRequest::withRequestID(std::string id) const {
  auto copy = *this;
  copy.requestID = std::move(id);
  copy.ownerId = platform::unicode::lowercased(ownerId);
  return copy;
}

DatabaseRequest DatabaseRequest::scoped(kyr::LaneID newLane) const {
  auto copy = *this;
  copy.lane = std::move(newLane);
  return copy;
}

DatabaseRequest DatabaseRequest::replacingOwner(std::string newOwner) const {
  auto copy = *this;
  copy.ownerId = std::move(newOwner);
  return copy;
}

DatabaseRequest DatabaseRequest::replacingGroup(std::optional<Group> newGroup) const {
  auto copy = *this;
  copy.group = std::move(newGroup);
  return copy;
}

bool DatabaseRequest::sameTarget(const DatabaseRequest& other) const {
  if (ownerId != other.ownerId || lane != other.lane) return false;
  if (group.has_value() != other.group.has_value()) return false;
  return !group || group->id == other.group->id;
}

void DatabaseRequest::encode(platform::json::Encoder& out) const {
  out.object()
      .field("owner_id", ownerId)
      .field("group", group)
      .field("groups", groups)
      .field("entities", entities)
      .field("tags", tags)
      .field("aggregate", aggregate)
      .field("scope", scope)
      .field("request_id", requestID)
      .field("media_type", mediaType)
      .field("top_k", topK);
}

DatabaseRequest DatabaseRequest::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  DatabaseRequest request;
  request.ownerId = object.required<std::string>("owner_id");
  request.group = object.optional<Group>("group");
  request.groups = object.optional<std::vector<Group>>("groups");
  request.entities = object.optional<std::vector<std::string>>("entities");
  request.tags = object.optional<std::vector<std::string>>("tags");
  request.aggregate = object.optional<bool>("aggregate");
  request.scope = object.optional<DatabaseRequestScope>("scope");
  request.requestID = object.optional<std::string>("request_id");
  if (auto media = object.optional<std::string>("media_type")) {
    request.mediaType = *media == "image" ? MediaType::image : *media == "code" ? MediaType::code : MediaType::text;
  }
  request.topK = object.optional<std::int64_t>("top_k");
  return request;
}

}  // namespace lattix
