#include "Quib/core/QuibRegistry.h"
#include "platform/plist/Plist.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <unordered_set>

namespace quib {
namespace {

using std::chrono::seconds;
using Clock = std::chrono::system_clock;

TEST(OwnerRegistry, CreditsOnlyPositiveAmounts) {
  QuibRegistry registry;
  registry.addEarnings({{"A", 2.5}, {"B", 0.0}, {"C", -1.0}, {"D", std::nan("")}});
  ASSERT_EQ(registry.documentStats.size(), 1u);
  const auto& a = registry.documentStats.at("A");
  EXPECT_EQ(a.id, "A");
  EXPECT_EQ(a.totalEarned, 2.5);
  EXPECT_EQ(a.retrievalCount, 0);
  EXPECT_TRUE(a.partitionRetrievalCount.empty());
  registry.addEarnings({{"A", 1.0}});
  EXPECT_EQ(registry.documentStats.at("A").totalEarned, 3.5);
}

TEST(OwnerRegistry, MergesRetrievalStatistics) {
  QuibRegistry registry;
  auto stored = DocumentStats::empty("A");
  stored.totalEarned = 7;
  stored.retrievalCount = 1;
  stored.sentimentSum = 0.25;
  stored.lastRetrieved = Clock::time_point(seconds(100));
  stored.partitionRetrievalCount = {{"p1", 1}, {"p2", 4}};
  registry.documentStats["A"] = stored;

  auto incoming = DocumentStats::empty("ignored");
  incoming.totalEarned = 99;
  incoming.retrievalCount = 3;
  incoming.sentimentSum = 0.5;
  incoming.lastRetrieved = Clock::time_point(seconds(50));  // earlier, still replaces
  incoming.partitionRetrievalCount = {{"p1", 2}};
  incoming.partitionSentiments["p3"] = {2, 0.75, std::nullopt};
  registry.addPerformance({{"A", incoming}});

  const auto& merged = registry.documentStats.at("A");
  EXPECT_EQ(merged.id, "A");
  EXPECT_EQ(merged.totalEarned, 7);
  EXPECT_EQ(merged.retrievalCount, 4);
  EXPECT_DOUBLE_EQ(merged.sentimentSum, 0.75);
  EXPECT_EQ(merged.lastRetrieved, Clock::time_point(seconds(50)));
  EXPECT_EQ(merged.partitionRetrievalCount, (std::map<std::string, std::int64_t>{{"p1", 3}, {"p2", 4}}));
  EXPECT_EQ(merged.partitionSentiments.at("p3").retrievalCount, 2);

  incoming.lastRetrieved.reset();
  registry.addPerformance({{"A", incoming}});
  EXPECT_EQ(registry.documentStats.at("A").lastRetrieved, Clock::time_point(seconds(50)));
  EXPECT_EQ(registry.documentStats.at("A").retrievalCount, 7);
}

TEST(OwnerRegistry, StateFileFormNeedsBothKeys) {
  // Two-key dictionaries in XML form, read by the same decoder as binary.
  const std::string onlyStats =
      R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>documentStats</key><dict/></dict></plist>)";
  EXPECT_THROW(platform::plist::decode<QuibRegistry>(onlyStats), platform::json::DecodeError);

  const std::string empty =
      R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>documentStats</key><dict/><key>bridgingEnabledOwners</key><array/></dict></plist>)";
  auto registry = platform::plist::decode<QuibRegistry>(empty);
  EXPECT_TRUE(registry.documentStats.empty());
  auto bytes = platform::plist::encode(registry);
  EXPECT_TRUE(bytes.starts_with("bplist00"));
  EXPECT_NE(bytes.find("bridgingEnabledOwners"), std::string::npos);

  registry.bridgingEnabledOwners = {"kept"};
  EXPECT_EQ(platform::plist::decode<QuibRegistry>(platform::plist::encode(registry)).bridgingEnabledOwners,
            registry.bridgingEnabledOwners);
}

TEST(OwnerRegistry, OwnersCompareExactly) {
  std::unordered_set<QuibRegistry::Owner> owners{{"Alice"}, {"alice"}};
  EXPECT_EQ(owners.size(), 2u);
  EXPECT_NE(QuibRegistry::Owner{"Alice"}, QuibRegistry::Owner{"alice"});
}

}  // namespace
}  // namespace quib
