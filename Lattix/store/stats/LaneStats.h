// How many documents, groups, owners, graph entities and relationships a
// lane holds (or the whole node, for the unscoped lane), with its ten
// most-mentioned entities. A value record, compared field by field.
//
// JSON keys: "lane", "documents", "groups", "owners", "entities",
// "relationships", "top_entities"; a top entity has "id", "name", "kind",
// "mention_count". All required.
#pragma once

#include "Kyr/records/LaneID.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lattix {

struct LaneStats {
  struct TopEntity {
    std::string id;
    std::string name;
    std::string kind;
    std::int64_t mentionCount = 0;
    friend bool operator==(const TopEntity&, const TopEntity&) = default;

    void encode(platform::json::Encoder& out) const;
    static TopEntity decode(const platform::json::Decoder& in);
  };

  kyr::LaneID lane = kyr::LaneID::unscoped();
  std::int64_t documents = 0;
  std::int64_t groups = 0;
  std::int64_t owners = 0;
  std::int64_t entities = 0;
  std::int64_t relationships = 0;
  std::vector<TopEntity> topEntities;

  friend bool operator==(const LaneStats&, const LaneStats&) = default;

  void encode(platform::json::Encoder& out) const;
  static LaneStats decode(const platform::json::Decoder& in);
};

}  // namespace lattix
