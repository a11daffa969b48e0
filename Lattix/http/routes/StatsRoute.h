// GET "/v1/stats": what the store holds in the caller's lane, and for the
// stack itself on a shared stack the same figures for every lane.
//
// JSON keys, in this order: "lane", "documents", "groups", "owners",
// "entities", "relationships", "lanes" (stack only, sorted by lane id),
// "top_entities". On a shared stack a caller without identity is refused
// (401): the node's figures are not for anonymous callers.
#pragma once

#include "Kyr/trust/StackMode.h"
#include "Lattix/lanes/LaneResolver.h"
#include "Lattix/store/Database.h"
#include "http/server/Router.h"

#include <memory>
#include <optional>
#include <vector>

namespace lattix {

struct StatsResponse {
  LaneStats stats;
  std::optional<std::vector<LaneStats>> lanes;

  void encode(platform::json::Encoder& out) const;
  static StatsResponse decode(const platform::json::Decoder& in);
};

void registerStatsRoute(http::server::Router& router, std::shared_ptr<Database> database,
                        std::shared_ptr<const LaneResolver> resolver, kyr::StackMode stack);

}  // namespace lattix
