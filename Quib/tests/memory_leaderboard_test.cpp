// The leaderboard and the group search over the groups that owners made
// available on memory nodes on live sessions, ranked with the service's
// per-document statistics.

#include "Quib/memory/DocumentPerformance.h"
#include "Quib/memory/GroupLeaderboard.h"
#include "Quib/testing/FanoutHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quib {
namespace {

using ::testing::ElementsAre;
using Message = lattix::v1::LattixSessionMessage;
using quib::testing::FakeSessionNode;
using quib::testing::FanoutHarness;

struct Listed {
  std::string id;
  std::string access = "available";
  std::vector<std::string> documents = {};
  std::string label = "";
  std::string description = "";
  std::vector<std::string> tags = {};
};

FakeSessionNode::Answer listing(std::vector<Listed> groups) {
  return [=](const Message&) {
    Message answer;
    for (const auto& g : groups) {
      auto* group = answer.mutable_library_response()->add_groups();
      group->set_id(g.id);
      group->set_label(g.label.empty() ? g.id : g.label);
      group->set_access(g.access);
      group->set_group_description(g.description);
      for (const auto& tag : g.tags) group->add_tags(tag);
      for (const auto& document : g.documents) group->add_documents()->set_id(document);
    }
    return std::optional(answer);
  };
}

void stats(QuibCore& core, const std::string& document, double earned, std::int64_t retrievals, double sentiment,
           std::optional<platform::time::Timestamp> last = std::nullopt) {
  core.registryMutator().updateRegistry([&](QuibRegistry& registry) {
    DocumentStats entry;
    entry.id = document;
    entry.totalEarned = earned;
    entry.retrievalCount = retrievals;
    entry.sentimentSum = sentiment;
    entry.lastRetrieved = last;
    registry.documentStats[document] = entry;
  });
}

std::vector<std::string> ids(const LeaderboardPage& page) {
  std::vector<std::string> found;
  for (const auto& entry : page.entries) found.push_back(entry.group.id);
  return found;
}

std::vector<std::int64_t> ranks(const LeaderboardPage& page) {
  std::vector<std::int64_t> found;
  for (const auto& entry : page.entries) found.push_back(entry.rank);
  return found;
}

TEST(GroupLeaderboard, RanksAvailableGroupsByTheirWeightedMetrics) {
  FanoutHarness h;
  auto& registry = h.core->registryMutator();
  EXPECT_EQ(leaderboard(*h.fanout, registry, 1, 20, std::nullopt).total, 0) << "no node";
  h.addNode(listing({{"rich", "available", {"r1", "r2"}}, {"hidden", "restricted", {"x"}}, {"none", ""}}));
  h.addNode(listing({{"quiet", "available", {"q1"}}, {"busy", "available", {"b1"}}, {"odd", "unknown"}}));
  const auto now = std::chrono::system_clock::now();
  stats(*h.core, "r1", 10.0, 2, 1.6, now - std::chrono::hours(2));
  stats(*h.core, "r2", 0.0, 0, 0.0, now - std::chrono::hours(1));
  stats(*h.core, "b1", 0.0, 4, 2.0);

  const auto page = leaderboard(*h.fanout, registry, 1, 20, std::nullopt);
  EXPECT_EQ(page.total, 3);
  EXPECT_THAT(ids(page), ElementsAre("rich", "busy", "quiet"));
  EXPECT_THAT(ranks(page), ElementsAre(1, 2, 3));
  const auto& rich = page.entries[0];
  // Earnings 1, retrievals 2/4, sentiment (0.8 − 0.5)/0.3, documents 1.
  EXPECT_DOUBLE_EQ(rich.score, 0.1 + (0.2 + (0.3 * 0.5 + 0.4)));
  EXPECT_EQ(rich.group.totalEarnings, 10.0);
  EXPECT_DOUBLE_EQ(rich.averageSentiment, 0.8);
  EXPECT_EQ(rich.lastActivity, now - std::chrono::hours(1));
  const auto& quiet = page.entries[2];
  EXPECT_EQ(quiet.group.totalEarnings, 0.0) << "no statistics: zero earnings, shown";
  EXPECT_DOUBLE_EQ(quiet.averageSentiment, 0.5);
  EXPECT_EQ(quiet.lastActivity, std::nullopt);
  EXPECT_EQ(quiet.retrievalCount, 0);
}

TEST(GroupLeaderboard, PagesAndSharesRanksBetweenEqualScores) {
  FanoutHarness h;
  std::vector<Listed> groups;
  for (int i = 0; i < 25; ++i) groups.push_back({"g" + std::to_string(100 + i)});
  h.addNode(listing(groups));
  auto& registry = h.core->registryMutator();
  struct Case {
    std::int64_t page;
    std::int64_t size;
    std::size_t entries;
    std::int64_t firstRank;
    std::string firstId;
  };
  for (const auto& c : std::vector<Case>{{1, 20, 20, 1, "g100"},
                                         {2, 20, 5, 21, "g120"},
                                         {0, 0, 1, 1, "g100"},
                                         {-3, 1000, 25, 1, "g100"},
                                         {3, 20, 0, 0, ""},
                                         {std::numeric_limits<std::int64_t>::max(), 100, 0, 0, ""}}) {
    const auto page = leaderboard(*h.fanout, registry, c.page, c.size, std::nullopt);
    EXPECT_EQ(page.total, 25);
    ASSERT_EQ(page.entries.size(), c.entries) << c.page << "/" << c.size;
    if (c.entries == 0) continue;
    EXPECT_EQ(page.entries.front().rank, c.firstRank);
    EXPECT_EQ(page.entries.front().group.id, c.firstId) << "equal scores keep the id order";
    EXPECT_EQ(page.entries.back().rank, c.firstRank) << "equal scores share the first one's rank";
  }

  FanoutHarness ties;
  ties.addNode(listing({{"a", "available", {"a1"}}, {"b", "available", {"b1"}}, {"c", "available", {"c1"}},
                        {"d", "available", {"d1"}}}));
  stats(*ties.core, "a1", 0, 9, 4.5);
  stats(*ties.core, "b1", 0, 5, 2.5);
  stats(*ties.core, "c1", 0, 5, 2.5);
  stats(*ties.core, "d1", 0, 1, 0.5);
  const auto page = leaderboard(*ties.fanout, ties.core->registryMutator(), 1, 20, std::nullopt);
  EXPECT_THAT(ids(page), ElementsAre("a", "b", "c", "d"));
  EXPECT_THAT(ranks(page), ElementsAre(1, 2, 2, 4));
}

TEST(GroupSearch, MatchesLabelDescriptionOrAWholeTagAndRanksByValue) {
  FanoutHarness h;
  auto& node = h.addNode(listing({{"a", "available", {"a1"}, "Lisbon trams"},
                                  {"b", "available", {"b1"}, "Notes", "Weekend in lisbon"},
                                  {"c", "available", {}, "Misc", "", {"LISBON"}},
                                  {"d", "available", {}, "Other", "", {"lisboners"}},
                                  {"e", "restricted", {}, "Lisbon secret"}}));
  stats(*h.core, "b1", 1.0, 4, 0);
  stats(*h.core, "a1", 0.5, 1, 0);
  auto& registry = h.core->registryMutator();
  EXPECT_TRUE(searchGroups(*h.fanout, registry, "", 20, std::nullopt).empty());
  EXPECT_TRUE(node.requests().empty()) << "an empty query asks no node";

  std::vector<std::string> found;
  for (const auto& group : searchGroups(*h.fanout, registry, "LISBON", 20, std::nullopt)) found.push_back(group.id);
  EXPECT_THAT(found, ElementsAre("b", "a", "c"));
  EXPECT_EQ(searchGroups(*h.fanout, registry, "lisbon", 0, std::nullopt).size(), 1u);
}

TEST(GroupLeaderboard, RanksByTheRetrievalsTurnsAccumulated) {
  FanoutHarness h;
  h.addNode(listing({{"a", "available", {"a1"}}, {"b", "available", {"b1"}}}));
  auto& registry = h.core->registryMutator();
  const auto turn = [](const std::string& document, double sentiment) {
    DocumentStats stats;
    stats.retrievalCount = 1;
    stats.sentimentSum = sentiment;
    return std::map<std::string, DocumentStats>{{document, stats}};
  };
  accumulatePerformance(registry, {});
  EXPECT_EQ(registry.currentRegistry(), std::nullopt) << "nothing to add: the registry is not even loaded";
  accumulatePerformance(registry, turn("b1", 0.9));
  accumulatePerformance(registry, turn("b1", 0.7));
  const auto page = leaderboard(*h.fanout, registry, 1, 20, std::nullopt);
  EXPECT_THAT(ids(page), ElementsAre("b", "a"));
  EXPECT_EQ(page.entries[0].retrievalCount, 2);
  EXPECT_DOUBLE_EQ(page.entries[0].averageSentiment, 0.8);
}

}  // namespace
}  // namespace quib
