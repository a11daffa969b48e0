// The in-memory node registry: liveness by last contact, the live list in id
// order, and what each operation publishes to the change streams.
#include <gtest/gtest.h>

#include "Tunk/registration/InMemoryLattixRegistry.h"

namespace tunk::registration {
namespace {

using namespace std::chrono_literals;

Uuid id(const std::string& text) { return *Uuid::parse(text); }

LattixNode nodeWith(const Uuid& lattixId, WallClock::time_point lastSeen = {}, std::optional<std::string> app = {}) {
  return LattixNode(lattixId, "127.0.0.1", 7001, 8001, lastSeen, true, std::move(app));
}

std::vector<Uuid> ids(const NodeList& nodes) {
  std::vector<Uuid> ids;
  for (const auto& node : nodes) ids.push_back(node.lattixId);
  return ids;
}

class RegistryTest : public ::testing::Test {
 protected:
  WallClock::time_point now = WallClock::time_point(std::chrono::hours(500000));
  InMemoryLattixRegistry registry{[this] { return now; }};
  Uuid a = id("0AAAAAAA-0000-4000-8000-000000000001");
};

TEST_F(RegistryTest, ANodeIsLiveForLessThanSixtySeconds) {
  const LattixNode node = nodeWith(a, now);
  EXPECT_TRUE(node.isActive(now + 59s));
  EXPECT_FALSE(node.isActive(now + 60s));
  EXPECT_TRUE(node.isActive(now - 10s));  // a lastSeen in the future
}

TEST_F(RegistryTest, RegistrationStampsTheCurrentTimeAndReplacesTheRecord) {
  auto stream = registry.changes();
  EXPECT_EQ(stream->next()->size(), 0u);  // the first element is the current (empty) list

  registry.registerNode(nodeWith(a, now - 24h, "morvane"));
  LattixNode second(a, "10.0.0.2", 7002, 8002, now - 24h, false, std::nullopt);
  registry.registerNode(second);

  const std::optional<LattixNode> stored = registry.node(a);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->lastSeen, now);
  EXPECT_EQ(stored->host, "10.0.0.2");
  EXPECT_EQ(stored->grpcPort, 7002);
  EXPECT_FALSE(stored->acceptingStorage);
  EXPECT_FALSE(stored->app);
  EXPECT_EQ(stream->buffered(), 2u);  // one publication per registration
  EXPECT_EQ(ids(*stream->next()), std::vector<Uuid>{a});
}

TEST_F(RegistryTest, HeartbeatsPublishOnlyWhenTheNodeHadLapsed) {
  registry.heartbeatNode(a);  // unknown: nothing recorded, nothing published
  EXPECT_FALSE(registry.node(a));
  registry.registerNode(nodeWith(a));
  auto stream = registry.changes();
  stream->next();

  now += 59s;
  registry.heartbeatNode(a);
  EXPECT_EQ(stream->buffered(), 0u);
  EXPECT_EQ(registry.node(a)->lastSeen, now);

  now += 60s;
  EXPECT_TRUE(registry.activeNodes().empty());
  registry.heartbeatNode(a);
  ASSERT_EQ(stream->buffered(), 1u);
  EXPECT_EQ(ids(*stream->next()), std::vector<Uuid>{a});
}

TEST_F(RegistryTest, AvailabilityUpdatesAlwaysPublishAndKeepTheNodeListed) {
  registry.updateNodeAvailability(a, false);  // unknown node
  registry.registerNode(nodeWith(a));
  auto stream = registry.changes();
  stream->next();
  now += 10s;
  registry.updateNodeAvailability(a, false);
  registry.updateNodeAvailability(a, false);
  EXPECT_EQ(stream->buffered(), 2u);
  const NodeList live = *stream->next();
  ASSERT_EQ(live.size(), 1u);
  EXPECT_FALSE(live[0].acceptingStorage);
  EXPECT_EQ(live[0].lastSeen, now - 10s);  // availability does not count as contact
}

TEST_F(RegistryTest, TheLiveListIsInIdTextOrderAndLapsedNodesStayKnown) {
  const Uuid nine = id("9AAAAAAA-0000-4000-8000-000000000001");
  const Uuid letter = id("AAAAAAAA-0000-4000-8000-000000000001");
  registry.registerNode(nodeWith(letter));
  registry.registerNode(nodeWith(nine));
  registry.registerNode(nodeWith(a));
  EXPECT_EQ(ids(registry.activeNodes()), (std::vector<Uuid>{a, nine, letter}));

  now += 61s;
  registry.heartbeatNode(nine);
  EXPECT_EQ(ids(registry.activeNodes()), std::vector<Uuid>{nine});
  EXPECT_TRUE(registry.registeredNode(a));
  EXPECT_TRUE(registry.node(letter));
}

TEST_F(RegistryTest, EveryOpenStreamSeesEveryPublicationAndClosedOnesAreDropped) {
  auto first = registry.changes();
  auto second = registry.changes();
  second.reset();
  registry.registerNode(nodeWith(a));
  EXPECT_EQ(first->buffered(), 2u);

  // A consumer cannot change the registry through what it received.
  first->next();
  NodeList received = *first->next();
  received[0].host = "changed";
  EXPECT_EQ(registry.node(a)->host, "127.0.0.1");
}

TEST(LattixRegistryDefaultTest, ARegistryThatCannotLookUpKnowsNoNode) {
  struct Counting final : LattixRegistry {
    void registerNode(const LattixNode&) override {}
    void heartbeatNode(const Uuid&) override {}
    void updateNodeAvailability(const Uuid&, bool) override {}
  } registry;
  EXPECT_FALSE(registry.registeredNode(Uuid::random()));
}

}  // namespace
}  // namespace tunk::registration
