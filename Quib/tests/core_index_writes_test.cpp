#include "Quib/core/QuibCore.h"
#include "Quib/testing/CoreHome.h"
#include "Quib/testing/FakeMemoryNode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quib {
namespace {

using ::testing::HasSubstr;
using quib::testing::FakeMemoryNode;

const platform::ids::Uuid kNode = *platform::ids::Uuid::parse("11111111-2222-3333-4444-555555555555");

tunk::registration::LattixNode node(platform::ids::Uuid id, bool accepting = true) {
  return {id, "127.0.0.1", 7000, 7001, std::chrono::system_clock::now(), accepting, std::nullopt};
}

std::vector<BatchPutItem> items(std::initializer_list<const char*> ids) {
  std::vector<BatchPutItem> made;
  for (const char* id : ids) made.push_back({id, {"text"}, {}, std::nullopt, MediaType::text, std::nullopt, std::nullopt, std::nullopt});
  return made;
}

QuibRequest scope(std::string owner) {
  QuibRequest request;
  request.ownerId = std::move(owner);
  request.requestID = "req-1";
  return request;
}

struct Core {
  quib::testing::CoreHome home;
  std::shared_ptr<FakeMemoryNode> memory = std::make_shared<FakeMemoryNode>(kNode.text());
  std::unique_ptr<QuibCore> core = std::make_unique<QuibCore>(
      kyr::StackMode::open(), nullptr, QuibCoreServices{.logger = home.logger(), .backoffBase = std::chrono::milliseconds(4)});
};

TEST(IndexWrites, AreRefusedAtOnceWhenNoNodeCanTakeThem) {
  Core c;
  EXPECT_THROW(c.core->enqueuePut(items({"d1"}), scope("o")), MemoryUnavailable) << "no node sessions";
  c.core->setMemoryNodes(c.memory);
  EXPECT_THROW(c.core->enqueuePut(items({"d1"}), scope("o")), MemoryUnavailable) << "no node registered";
  c.core->registryMutator().registerNode(node(kNode, false));
  EXPECT_THROW(c.core->enqueuePut(items({"d1"}), scope("o")), MemoryUnavailable) << "the node takes no documents";
  auto named = scope("o");
  named.lattixIds = std::vector<std::string>{"AAAAAAAA-2222-3333-4444-555555555555"};
  c.core->registryMutator().updateNodeAvailability(kNode, true);
  EXPECT_THROW(c.core->enqueuePut(items({"d1"}), named), MemoryUnavailable) << "the named node is not registered";
  c.core->drainWrites();
  EXPECT_TRUE(c.memory->indexCalls().empty());
}

TEST(IndexWrites, QueuedBatchesReachTheNodeAndDrainAtShutdown) {
  Core c;
  c.core->setMemoryNodes(c.memory);
  c.core->registryMutator().registerNode(node(kNode));
  c.core->enqueuePut(items({"d1", "d2"}), scope("alice"));
  c.core->enqueuePut(items({"d3"}), scope("bob"));
  c.core.reset();  // shutdown runs what is queued

  auto calls = c.memory->indexCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].documentIds, (std::vector<std::string>{"d1", "d2"}));
  EXPECT_EQ(calls[1].ownerId, "bob");
  EXPECT_THAT(c.home.eventLines(), HasSubstr(R"j("msg":"Sent to Lattix 11111111-2222-3333-4444-555555555555 (docId: d2)","service":"Embedding","requestId":"req-1","ownerId":"alice"})j"));
  EXPECT_THAT(c.home.eventLines(), HasSubstr(R"j("msg":"Starting batch index (2 doc(s))","service":"Embedding","event":"Put Batch")j"));
}

TEST(IndexWrites, RecordWhichNodeHoldsAnOwnersData) {
  Core c;
  c.core->setMemoryNodes(c.memory);
  auto other = platform::ids::Uuid::random();
  c.core->registryMutator().registerNode(node(kNode));
  c.core->registryMutator().registerNode({other, "127.0.0.2", 7000, 7001, std::chrono::system_clock::now(), true, std::nullopt});
  c.core->enqueuePut(items({"d1"}), scope("alice"));
  c.core->drainWrites();
  auto scoped = c.core->registryMutator().activeNodes(NodeScope::all());
  auto held = c.core->registryMutator().lattixNodesForOwner("alice", scoped);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].lattixId, kNode);
}

TEST(IndexWrites, GiveUpAfterThreeRefusals) {
  Core c;
  c.core->setMemoryNodes(c.memory);
  c.core->registryMutator().registerNode(node(kNode));
  c.memory->scriptIndexAnswers({false, false, false});
  c.core->enqueuePut(items({"d1", "d2"}), scope("alice"));
  c.core->drainWrites();
  EXPECT_EQ(c.memory->indexCalls().size(), 3u);
  const auto events = c.home.eventLines();
  EXPECT_THAT(events, HasSubstr("Backpressure on attempt 1 — retrying in "));
  EXPECT_THAT(events, HasSubstr("Backpressure on attempt 2 — retrying in "));
  EXPECT_THAT(events, HasSubstr("Lattix backpressure persisted after 3 attempt(s) — dropping 2 item(s)"));
  EXPECT_THAT(events, ::testing::Not(HasSubstr("Sent to Lattix")));
}

TEST(IndexWrites, RemovalsReachTheScopeGroupedPerOwner) {
  Core c;
  c.core->removeBatch({{"d1", "alice"}}, scope("alice"));
  EXPECT_THAT(c.home.eventLines(), HasSubstr("_removeBatch: no Lattix connected — vectors not removed"));
  c.core->setMemoryNodes(c.memory);
  c.core->registryMutator().registerNode(node(kNode));

  c.core->removeBatch({}, scope("alice"));
  EXPECT_TRUE(c.memory->removeCalls().empty());
  c.core->removeBatch({{"d1", "alice"}, {"d2", "bob"}, {"d3", "alice"}}, scope("alice"));
  auto removals = c.memory->removeCalls();
  ASSERT_EQ(removals.size(), 2u);
  EXPECT_EQ(removals[0].ownerId, "alice");
  EXPECT_EQ(removals[0].documentIds, (std::vector<std::string>{"d1", "d3"}));
  EXPECT_EQ(removals[1].documentIds, (std::vector<std::string>{"d2"}));

  c.core->remove("d9", std::nullopt, "alice", scope("alice"));
  EXPECT_EQ(c.memory->removeCalls().back().documentIds, (std::vector<std::string>{"d9"}));
  EXPECT_THAT(c.home.eventLines(), HasSubstr(R"("msg":"Broadcasting remove for document: d9","service":"Quib","event":"Remove Document"})"));
}

TEST(IndexWrites, RemovingAnOwnerWaitsForEarlierWrites) {
  Core c;
  c.core->setMemoryNodes(c.memory);
  c.core->registryMutator().registerNode(node(kNode));
  c.memory->scriptIndexAnswers({false, true});  // the put retries once first
  c.core->enqueuePut(items({"d1"}), scope("alice"));
  EXPECT_EQ(c.core->removeAll("alice", scope("alice")), 0);
  ASSERT_EQ(c.memory->indexCalls().size(), 2u) << "the removal ran after the put and its retry";
  ASSERT_EQ(c.memory->removeCalls().size(), 1u);
  EXPECT_TRUE(c.memory->removeCalls()[0].everyDocument) << "removing all is asked for explicitly";

  c.core->drainWrites();
  EXPECT_THROW(c.core->removeAll("alice", scope("alice")), MemoryUnavailable);
  EXPECT_THROW(c.core->enqueuePut(items({"late"}), scope("alice")), MemoryUnavailable) << "not accepted, then lost";
}

}  // namespace
}  // namespace quib
