#include "Lattix/http/routes/StatsRoute.h"

#include "Lattix/http/routes/LattixRequestContext.h"
#include "Lattix/http/records/JsonAnswer.h"
#include "Lattix/http/routes/CallerLane.h"

namespace lattix {

void StatsResponse::encode(platform::json::Encoder& out) const {
  out.object()
      .field("lane", stats.lane.rawValue())
      .field("documents", stats.documents)
      .field("groups", stats.groups)
      .field("owners", stats.owners)
      .field("entities", stats.entities)
      .field("relationships", stats.relationships)
      .field("lanes", lanes)
      .field("top_entities", stats.topEntities);
}

StatsResponse StatsResponse::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  StatsResponse response;
  response.stats.lane = kyr::LaneID(object.required<std::string>("lane"));
  response.stats.documents = object.required<std::int64_t>("documents");
  response.stats.groups = object.required<std::int64_t>("groups");
  response.stats.owners = object.required<std::int64_t>("owners");
  response.stats.entities = object.required<std::int64_t>("entities");
  response.stats.relationships = object.required<std::int64_t>("relationships");
  response.lanes = object.optional<std::vector<LaneStats>>("lanes");
  response.stats.topEntities = object.required<std::vector<LaneStats::TopEntity>>("top_entities");
  return response;
}

void registerStatsRoute(http::server::Router& router, std::shared_ptr<Database> database,
                        std::shared_ptr<const LaneResolver> resolver, kyr::StackMode stack) {
  router.get("/v1/stats", [database = std::move(database), resolver = std::move(resolver), stack = std::move(stack)](
                              const http::server::Request&, http::server::Context& context) {
    StatsResponse response{database->stats(readLane(stack, *resolver, context)), std::nullopt};
    const auto caller = LattixRequestContext::of(context).callerIdentity;
    if (caller && caller->isStack()) {
      response.lanes.emplace();
      for (auto& [lane, stats] : database->statsByLane()) response.lanes->push_back(std::move(stats));
    }
    return jsonAnswer(response);
  });
}

}  // namespace lattix
