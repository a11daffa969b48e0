#include "Lattix/store/stats/LaneStatsCache.h"
#include "platform/json/Json.h"

#include <gtest/gtest.h>

namespace lattix {
namespace {

using kyr::LaneID;

GraphPayload mentions(std::vector<std::string> names) {
  GraphPayload payload;
  for (auto& name : names) payload.entities.push_back({std::move(name), "concept"});
  return payload;
}

Group group(std::string id) { return Group{std::move(id), "label", "", {}, std::nullopt, std::nullopt, std::nullopt}; }

struct Fixture {
  LattixRegistry registry;
  GraphStore graph;
  Fixture() {
    registry.applyRegister("d1", "o", group("ga"), LaneID("a"));
    registry.applyRegister("d2", "p", std::nullopt, LaneID("a"));
    registry.applyRegister("d3", "o", std::nullopt, LaneID("b"));
    registry.applyRegister("d4", "o", group("gc"), LaneID("c"));
    registry.removeOrphaned("d4");  // lane c keeps its group only
    graph.upsert(mentions({"shared", "only a"}), "d1");
    graph.upsert(mentions({"shared"}), "d3");
  }
};

TEST(StoreLaneStats, CountsPerLaneAndForTheNode) {
  Fixture fixture;
  const auto totals = LaneStatsCache::compute(fixture.registry, std::nullopt, fixture.graph);
  EXPECT_EQ(totals.total.documents, 3);  // the registry's documents when no table is loaded
  EXPECT_EQ(totals.total.entities, 2);
  EXPECT_EQ(LaneStatsCache::compute(fixture.registry, 7, fixture.graph).total.documents, 7);

  const auto& a = totals.byLane.at(LaneID("a"));
  EXPECT_EQ(a.documents, 2);
  EXPECT_EQ(a.groups, 1);
  EXPECT_EQ(a.owners, 2);
  EXPECT_EQ(a.entities, 2);
  EXPECT_EQ(totals.byLane.at(LaneID("b")).entities, 1);  // "shared" counts in both lanes
  EXPECT_EQ(totals.byLane.at(LaneID("c")), (LaneStats{LaneID("c"), 0, 1, 0, 0, 0, {}}));
  EXPECT_EQ(totals.byLane.size(), 3u);

  EXPECT_EQ(platform::json::encode(totals.byLane.at(LaneID("c"))),
            R"({"lane":"c","documents":0,"groups":1,"owners":0,"entities":0,"relationships":0,"top_entities":[]})");
}

TEST(StoreLaneStats, TopEntitiesAreTheTenGreatestAmongEqualCounts) {
  GraphStore graph;
  std::vector<std::string> names;
  for (char c = 'a'; c < 'a' + 12; ++c) names.push_back(std::string(1, c));
  graph.upsert(mentions(names), "d");
  const auto top = LaneStatsCache::compute(std::nullopt, std::nullopt, graph).total.topEntities;
  ASSERT_EQ(top.size(), 10u);
  EXPECT_EQ(top.front().name, "l");
  EXPECT_EQ(top.back().name, "c");
}

TEST(StoreLaneStats, CacheServesStaleFiguresForFiveSeconds) {
  Fixture fixture;
  LaneStatsCache cache;
  const auto start = LaneStatsCache::Clock::now();
  LaneStatsCache::Inputs inputs{{1, 1}, fixture.registry, std::nullopt, fixture.graph};
  const auto first = cache.lookup(inputs, start);
  EXPECT_EQ(cache.lookup(inputs, start + std::chrono::seconds(60)).total, first.total);
  EXPECT_EQ(cache.passes(), 1);

  fixture.registry.applyRegister("d5", "q", std::nullopt, LaneID("a"));
  LaneStatsCache::Inputs changed{{1, 2}, fixture.registry, std::nullopt, fixture.graph};
  EXPECT_EQ(cache.lookup(changed, start + std::chrono::milliseconds(4900)).total.documents, 3);
  EXPECT_EQ(cache.lookup(changed, start + std::chrono::seconds(5)).total.documents, 4);
  EXPECT_EQ(cache.passes(), 2);
}

}  // namespace
}  // namespace lattix
