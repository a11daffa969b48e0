// Removals, documents and statistics across memory nodes on live sessions:
// which nodes are asked, how a failing node shows, and how answers merge.

#include "Quib/testing/FanoutHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quib {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
using Message = lattix::v1::LattixSessionMessage;
using quib::testing::FakeSessionNode;
using quib::testing::FanoutHarness;

FakeSessionNode::Answer removeAnswer(bool success) {
  return [=](const Message&) {
    Message answer;
    answer.mutable_remove_response()->set_success(success);
    return std::optional(answer);
  };
}

FakeSessionNode::Answer documentsAnswer(std::vector<std::string> ids) {
  return [=](const Message&) {
    Message answer;
    auto* response = answer.mutable_documents_response();
    for (const auto& id : ids) response->add_documents()->set_id(id);
    return std::optional(answer);
  };
}

FakeSessionNode::Answer statsAnswer(std::int64_t documents) {
  return [=](const Message&) {
    Message answer;
    answer.mutable_stats_response()->set_document_count(documents);
    return std::optional(answer);
  };
}

FakeSessionNode::Answer wrongKind() {
  return [](const Message&) {
    Message answer;
    answer.mutable_graph_response();
    return std::optional(answer);
  };
}

std::vector<std::string> ids(const std::optional<std::vector<lattix::v1::LattixDocumentContent>>& documents) {
  std::vector<std::string> found;
  for (const auto& document : documents.value()) found.push_back(document.id());
  return found;
}

TEST(FanoutRemoval, NamesEveryNodeThatDidNotConfirmIt) {
  FanoutHarness h;
  auto& confirming = h.addNode(removeAnswer(true));
  auto& refusing = h.addNode(removeAnswer(false));
  auto& silent = h.addNode(FakeSessionNode::silent());

  auto outcome = h.finish([&] { return h.fanout->fanoutRemove({"d1", "d2"}, "alice", std::nullopt, std::nullopt); });
  EXPECT_FALSE(outcome.succeeded());
  std::vector<std::string> expected{refusing.id(), silent.id()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(outcome.failedNodes, expected);
  ASSERT_EQ(confirming.requests().size(), 1u);
  const auto sent = confirming.requests()[0].remove_request();
  EXPECT_EQ(sent.owner_id(), "alice");
  EXPECT_THAT(sent.document_ids(), ElementsAre("d1", "d2"));
  EXPECT_THAT(h.home.eventLines(), HasSubstr("did not confirm the removal"));

  outcome = h.fanout->fanoutRemove({"d3"}, "alice", std::vector<std::string>{confirming.id()}, std::nullopt);
  EXPECT_TRUE(outcome.succeeded()) << "only the named node was asked";
  EXPECT_EQ(refusing.requests().size(), 1u);

  // The core's removals pass the failure on to their callers.
  QuibRequest request;
  request.ownerId = "alice";
  const auto batch = h.finish([&] { return h.core->removeBatch({{"d4", "alice"}, {"d5", "bob"}}, request); });
  EXPECT_EQ(batch.failedNodes, expected) << "each node once, over both owners";
  EXPECT_FALSE(h.finish([&] { return h.core->remove("d6", std::nullopt, "alice", request); }).succeeded());
}

TEST(FanoutRemoval, RemovesEveryDocumentOnlyWhenAskedTo) {
  FanoutHarness h;
  auto& node = h.addNode(removeAnswer(true));
  EXPECT_TRUE(h.fanout->fanoutRemove({}, "alice", std::nullopt, std::nullopt).succeeded());
  EXPECT_TRUE(h.fanout->fanoutRemove({"d1"}, "alice", std::vector<std::string>{}, std::nullopt).succeeded());
  EXPECT_TRUE(node.requests().empty()) << "an empty document list and an empty node list ask nobody";

  EXPECT_TRUE(h.fanout->fanoutRemoveAll("alice", std::nullopt, std::nullopt).succeeded());
  ASSERT_EQ(node.requests().size(), 1u);
  EXPECT_EQ(node.requests()[0].remove_request().owner_id(), "alice");
  EXPECT_TRUE(node.requests()[0].remove_request().document_ids().empty());

  const auto refused = h.fanout->fanoutRemoveAll("", std::nullopt, std::nullopt);
  EXPECT_TRUE(refused.refused);
  EXPECT_FALSE(refused.succeeded());
  EXPECT_EQ(node.requests().size(), 1u) << "every document of no owner is never sent";

  // The core's removal of an owner goes the same way.
  QuibRequest request;
  request.ownerId = "bob";
  h.core->removeAll("bob", request);
  ASSERT_EQ(node.requests().size(), 2u);
  EXPECT_EQ(node.requests()[1].remove_request().owner_id(), "bob");
}

TEST(FanoutDocuments, ConcatenatesAnswersAndFallsBackToTheOwnersNodes) {
  FanoutHarness h;
  auto& first = h.addNode(documentsAnswer({"d1", "d2"}));
  auto& second = h.addNode(documentsAnswer({"d2"}));

  auto found = h.fanout->documents("alice", {"d1", "d2"}, std::nullopt, std::nullopt);
  EXPECT_THAT(ids(found), UnorderedElementsAre("d1", "d2", "d2")) << "every node, duplicates kept";
  ASSERT_EQ(first.requests().size(), 1u);
  EXPECT_FALSE(first.requests()[0].documents_request().include_embeddings());

  found = h.fanout->documents("alice", {"d1"}, std::vector<std::string>{second.id()}, std::nullopt);
  EXPECT_THAT(ids(found), ElementsAre("d2"));
  EXPECT_EQ(first.requests().size(), 1u) << "only the named node";

  h.core->registryMutator().recordOwnerLattix("alice", first.node().lattixId);
  found = h.fanout->documents("alice", {"d1"}, std::vector<std::string>{"00000000-0000-0000-0000-000000000000"},
                              std::nullopt);
  EXPECT_THAT(ids(found), ElementsAre("d1", "d2")) << "no named node is active: the owner's node";
  EXPECT_EQ(second.requests().size(), 2u) << "not asked again";
}

TEST(FanoutDocuments, TellsAnEmptyAnswerFromNoAnswer) {
  FanoutHarness h;
  EXPECT_EQ(h.fanout->documents("alice", {"d1"}, std::nullopt, std::nullopt), std::nullopt) << "no node";
  h.addNode(wrongKind());
  h.addNode(FakeSessionNode::silent());
  EXPECT_EQ(h.finish([&] { return h.fanout->documents("alice", {"d1"}, std::nullopt, std::nullopt); }), std::nullopt)
      << "every node failed";
  h.addNode(documentsAnswer({}));
  const auto found = h.finish([&] { return h.fanout->documents("alice", {"d1"}, std::nullopt, std::nullopt); });
  ASSERT_TRUE(found) << "one node answered with no documents";
  EXPECT_TRUE(found->empty());
}

TEST(FanoutStats, KeysEachAnsweringNodeByItsUpperCaseId) {
  FanoutHarness h;
  EXPECT_TRUE(h.fanout->stats(std::nullopt).empty());
  auto& one = h.addNode(statsAnswer(3));
  auto& two = h.addNode(statsAnswer(4));
  h.addNode(FakeSessionNode::silent());
  const auto byNode = h.finish([&] { return h.fanout->stats(std::nullopt); });
  ASSERT_EQ(byNode.size(), 2u);
  EXPECT_EQ(byNode.at(one.id()).document_count(), 3);
  EXPECT_EQ(byNode.at(two.id()).document_count(), 4);
  for (const auto& [id, answer] : byNode) {
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id.find_first_of("abcdef"), std::string::npos) << id << " is written in upper case";
  }
}

}  // namespace
}  // namespace quib
