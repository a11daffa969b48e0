// One stored document: its id, the URL of its state file, the owner who
// filed it, an optional display name, when it was filed and the lane it was
// filed in. Plain value.
//
// Keys "id", "url", "owner_id", "name" (left out when absent),
// "created_at", "lane_id"; all but "name" are required on reading. A
// document's state file ("documents/<shard>/<id>") holds one, as a property
// list with "created_at" a date.
#pragma once

#include "Lattix/records/CodingSupport.h"
#include "platform/time/Timestamp.h"

#include <chrono>
#include <optional>
#include <string>

namespace lattix {

struct Document {
  std::string id;
  std::string url;
  std::string ownerId;
  std::optional<std::string> name;
  platform::time::Timestamp createdAt = std::chrono::system_clock::now();
  kyr::LaneID laneId = kyr::LaneID::unscoped();

  void encode(platform::json::Encoder& out) const;
  void encode(platform::plist::Encoder& out) const;
  static Document decode(const platform::json::Decoder& in);
  static Document decode(const platform::plist::Decoder& in);
};

}  // namespace lattix
