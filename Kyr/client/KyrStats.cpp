#include "Kyr/client/KyrStats.h"

#include "platform/json/Json.h"

namespace kyr {

void KyrStats::LaneStats::encode(platform::json::Encoder& out) const {
  out.object()
      .field("lane", lane)
      .field("documents", documents)
      .field("groups", groups)
      .field("owners", owners)
      .field("entities", entities)
      .field("relationships", relationships);
}

KyrStats::LaneStats KyrStats::LaneStats::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<LaneID>("lane"),           object.required<std::int64_t>("documents"),
          object.required<std::int64_t>("groups"),   object.required<std::int64_t>("owners"),
          object.required<std::int64_t>("entities"), object.required<std::int64_t>("relationships")};
}

void KyrStats::TopEntity::encode(platform::json::Encoder& out) const {
  out.object().field("id", id).field("name", name).field("kind", kind).field("mention_count", mentionCount);
}

KyrStats::TopEntity KyrStats::TopEntity::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("id"), object.required<std::string>("name"),
          object.required<std::string>("kind"), object.required<std::int64_t>("mention_count")};
}

const KyrStats& KyrStats::empty() {
  static const KyrStats empty{};
  return empty;
}

void KyrStats::encode(platform::json::Encoder& out) const {
  out.object()
      .field("lane", lane)
      .field("documents", documents)
      .field("groups", groups)
      .field("owners", owners)
      .field("entities", entities)
      .field("relationships", relationships)
      .field("top_entities", topEntities)
      .field("lanes", lanes);
}

KyrStats KyrStats::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<LaneID>("lane"),
          object.required<std::int64_t>("documents"),
          object.required<std::int64_t>("groups"),
          object.required<std::int64_t>("owners"),
          object.required<std::int64_t>("entities"),
          object.required<std::int64_t>("relationships"),
          object.required<std::vector<TopEntity>>("top_entities"),
          object.optional<std::vector<LaneStats>>("lanes")};
}

void KyrLattixNode::encode(platform::json::Encoder& out) const {
  out.object()
      .field("lattix_id", lattixId)
      .field("host", host)
      .field("grpc_port", grpcPort)
      .field("http_port", httpPort)
      .field("last_seen", lastSeen)
      .field("is_active", isActive)
      .field("accepting_storage", acceptingStorage)
      .field("app", app);
}

KyrLattixNode KyrLattixNode::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("lattix_id"),
          object.required<std::string>("host"),
          object.required<std::int64_t>("grpc_port"),
          object.required<std::int64_t>("http_port"),
          object.required<platform::time::Timestamp>("last_seen"),
          object.required<bool>("is_active"),
          object.required<bool>("accepting_storage"),
          object.optional<std::string>("app")};
}

}  // namespace kyr
