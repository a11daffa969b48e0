// The caller's request that every operation of the document store takes:
// who asks (the owner), which group or groups and which lane the call
// concerns, and a few search settings. Plain value, copied freely.
//
// JSON keys, in order: "owner_id" (required, a string, taken as sent),
// "group", "groups", "entities", "tags", "aggregate", "scope",
// "request_id", "media_type", "top_k" (each written only when present; a
// missing key or null reads as absent). "scope" must be "global" or
// "personal"; "media_type" is read leniently ("image" and "code" give
// their kinds, any other text gives text). The lane is never coded: a
// decoded request is unscoped until the caller scopes it.
#pragma once

#include "Kyr/records/LaneID.h"
#include "Lattix/index/MediaType.h"
#include "Lattix/records/Group.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lattix {

enum class DatabaseRequestScope { global, personal };

std::string_view rawValue(DatabaseRequestScope scope) noexcept;

struct DatabaseRequest {
  std::string ownerId;
  std::optional<Group> group;
  std::optional<std::vector<Group>> groups;
  std::optional<std::vector<std::string>> entities;
  std::optional<std::vector<std::string>> tags;
  std::optional<bool> aggregate;
  std::optional<DatabaseRequestScope> scope;
  std::optional<std::string> requestID;
  std::optional<MediaType> mediaType;
  std::optional<std::int64_t> topK;
  kyr::LaneID lane = kyr::LaneID::unscoped();

  // A request made in code for `ownerId`, everything else absent, unscoped.
  static DatabaseRequest forOwner(std::string ownerId, kyr::LaneID lane = kyr::LaneID::unscoped());

  // Copies with one thing changed; the request itself stays as it is.
  // withRequestID also lower-cases the owner id.
  DatabaseRequest withRequestID(std::string requestID) const;
  DatabaseRequest scoped(kyr::LaneID lane) const;
  DatabaseRequest replacingOwner(std::string ownerId) const;
  DatabaseRequest replacingGroup(std::optional<Group> group) const;

  // Whether two requests file into the same owner, lane and group (both
  // without a group, or both with groups of the same id).
  bool sameTarget(const DatabaseRequest& other) const;

  void encode(platform::json::Encoder& out) const;
  static DatabaseRequest decode(const platform::json::Decoder& in);
};

}  // namespace lattix
