// The statistics route's reduction of the nodes' answers and its rate
// limiter.

#include "Quib/routes/StatsRoute.h"

#include <gtest/gtest.h>

namespace quib {
namespace {

using namespace std::chrono_literals;

lattix::v1::LattixStatsResponse nodeStats(std::int64_t documents, std::int64_t owners,
                                          std::vector<std::pair<std::string, std::int64_t>> lanes) {
  lattix::v1::LattixStatsResponse answer;
  answer.set_document_count(documents);
  answer.set_group_count(1);
  answer.set_owner_count(owners);
  answer.set_available_document_count(99);
  for (const auto& [name, count] : lanes) {
    auto* lane = answer.add_lanes();
    lane->set_lane(name);
    lane->set_documents(count);
    lane->set_owners(count);
    lane->set_entities(1);
  }
  return answer;
}

TEST(StatsResponse, SumsTheNodesAndKeepsTheLargestOwnerCount) {
  const auto reduced = StatsResponse::reduce(
      {{"A", nodeStats(3, 3, {{"b", 2}, {"a", 1}})}, {"B", nodeStats(5, 5, {{"b", 4}})}}, "lane-1", 7, 2);
  EXPECT_EQ(reduced, (StatsResponse{7, 2, "lane-1", 8, 2, 5,
                                    std::vector<LaneStatsInfo>{{"a", 1, 0, 1, 1, 0}, {"b", 6, 0, 4, 2, 0}}}));

  const auto empty = StatsResponse::reduce({}, "", 0, 0);
  EXPECT_EQ(empty, StatsResponse{});
}

TEST(StatsRateLimiter, AdmitsTenRequestsPerKeyInAWindowThatOpensAtTheFirst) {
  auto now = std::chrono::steady_clock::now();
  StatsRateLimiter limiter(3, [&] { return now; });
  for (int i = 0; i < StatsRateLimiter::limit; ++i) EXPECT_TRUE(limiter.allow("nalo|127.0.0.1")) << i;
  EXPECT_FALSE(limiter.allow("nalo|127.0.0.1"));
  EXPECT_TRUE(limiter.allow("-|127.0.0.1")) << "another app has its own window";
  now += 59s;
  EXPECT_FALSE(limiter.allow("nalo|127.0.0.1"));
  now += 1s;
  EXPECT_TRUE(limiter.allow("nalo|127.0.0.1")) << "a new window";

  // A full table makes room: first ended windows, then the oldest.
  EXPECT_TRUE(limiter.allow("k1"));
  EXPECT_TRUE(limiter.allow("k2"));
  for (int i = 1; i < StatsRateLimiter::limit; ++i) limiter.allow("k2");
  EXPECT_FALSE(limiter.allow("k2"));
  EXPECT_TRUE(limiter.allow("k3"));
  EXPECT_TRUE(limiter.allow("k4"));
}

}  // namespace
}  // namespace quib
