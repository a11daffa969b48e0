#include "Lattix/store/stats/LaneStats.h"

#include "platform/json/Json.h"

namespace lattix {

void LaneStats::TopEntity::encode(platform::json::Encoder& out) const {
  out.object().field("id", id).field("name", name).field("kind", kind).field("mention_count", mentionCount);
}

LaneStats::TopEntity LaneStats::TopEntity::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("id"), object.required<std::string>("name"),
          object.required<std::string>("kind"), object.required<std::int64_t>("mention_count")};
}

void LaneStats::encode(platform::json::Encoder& out) const {
  out.object()
      .field("lane", lane)
      .field("documents", documents)
      .field("groups", groups)
      .field("owners", owners)
      .field("entities", entities)
      .field("relationships", relationships)
      .field("top_entities", topEntities);
}

LaneStats LaneStats::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<kyr::LaneID>("lane"),          object.required<std::int64_t>("documents"),
          object.required<std::int64_t>("groups"),       object.required<std::int64_t>("owners"),
          object.required<std::int64_t>("entities"),     object.required<std::int64_t>("relationships"),
          object.required<std::vector<TopEntity>>("top_entities")};
}

}  // namespace lattix
