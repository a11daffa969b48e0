// The knowledge-graph query and the group and document updates across
// memory nodes on live sessions.

#include "Quib/testing/FanoutHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quib {
namespace {

using ::testing::ElementsAre;
using Message = lattix::v1::LattixSessionMessage;
using quib::testing::FakeSessionNode;
using quib::testing::FanoutHarness;

struct Entity {
  std::string id;
  float score;
  int mentions;
  std::vector<std::string> documents;
};

FakeSessionNode::Answer graphNode(std::vector<Entity> entities, std::vector<std::pair<std::string, int>> relationships,
                                  std::vector<std::string> documents, std::int64_t entityCount) {
  return [=](const Message&) {
    Message answer;
    auto* response = answer.mutable_graph_response();
    for (const auto& e : entities) {
      auto* entity = response->add_entities();
      entity->set_id(e.id);
      entity->set_name("name of " + e.id);
      entity->set_score(e.score);
      entity->set_mention_count(e.mentions);
      for (const auto& d : e.documents) entity->add_document_ids(d);
    }
    for (const auto& [id, weight] : relationships) {
      auto* relationship = response->add_relationships();
      relationship->set_id(id);
      relationship->set_weight(weight);
      relationship->add_document_ids("r-" + id);
    }
    for (const auto& id : documents) response->add_documents()->set_id(id);
    response->mutable_stats()->set_entity_count(entityCount);
    response->mutable_stats()->set_relationship_count(1);
    return std::optional(answer);
  };
}

template <class Repeated>
std::vector<std::string> ids(const Repeated& items) {
  std::vector<std::string> found;
  for (const auto& item : items) found.push_back(item.id());
  return found;
}

FakeSessionNode::Answer updateNode(bool success) {
  return [=](const Message& request) {
    Message answer;
    if (request.has_update_group_request()) answer.mutable_update_group_response()->set_success(success);
    if (request.has_update_document_request()) answer.mutable_update_document_response()->set_success(success);
    return std::optional(answer);
  };
}

TEST(FanoutGraph, MergesTheNodesAnswersAndOrdersThem) {
  FanoutHarness h;
  EXPECT_FALSE(h.fanout->graph("alice", "x", std::nullopt, {}, 2, 10, false, std::nullopt).has_stats())
      << "no node asked";
  auto& first = h.addNode(graphNode({{"e1", 0.4f, 2, {"d2", "d1"}}, {"e2", 0.2f, 1, {}}}, {{"r1", 3}, {"r2", -1}},
                                    {"b", "B"}, 5));
  h.addNode(graphNode({{"e1", 0.7f, 3, {"d3", "d1"}}, {"e3", 0.5f, 1, {}}}, {{"r1", 4}}, {"a", "b"}, 7));
  h.addNode(FakeSessionNode::silent());

  const auto merged = h.finish(
      [&] { return h.fanout->graph("alice", "x", std::nullopt, {"person"}, 2, 10, true, std::nullopt); });
  EXPECT_THAT(ids(merged.entities()), ElementsAre("e1", "e3", "e2"));
  EXPECT_EQ(merged.entities(0).mention_count(), 5);
  EXPECT_FLOAT_EQ(merged.entities(0).score(), 0.7f);
  EXPECT_THAT(merged.entities(0).document_ids(), ElementsAre("d1", "d2", "d3"));
  EXPECT_THAT(ids(merged.relationships()), ElementsAre("r1", "r2"));
  EXPECT_EQ(merged.relationships(0).weight(), 7);
  EXPECT_THAT(merged.relationships(0).document_ids(), ElementsAre("r-r1"));
  EXPECT_THAT(ids(merged.documents()), ElementsAre("B", "a", "b"));
  EXPECT_EQ(merged.stats().entity_count(), 12);
  EXPECT_EQ(merged.stats().relationship_count(), 2);
  EXPECT_TRUE(merged.stats().lanes().empty());

  const auto sent = first.requests().at(0).graph_request();
  EXPECT_EQ(sent.entity(), "x");
  EXPECT_EQ(sent.query(), "");
  EXPECT_THAT(sent.kinds(), ElementsAre("person"));
  EXPECT_EQ(sent.hops(), 2);
  EXPECT_EQ(sent.limit(), 10);
  EXPECT_TRUE(sent.include_documents());
}

TEST(FanoutGraph, CarriesZeroStatisticsWhenNoAskedNodeAnswers) {
  FanoutHarness h;
  h.addNode(FakeSessionNode::silent());
  const auto merged = h.finish([&] { return h.fanout->graph("alice", std::nullopt, "q", {}, 1, 5, false, std::nullopt); });
  EXPECT_TRUE(merged.has_stats());
  EXPECT_EQ(merged.stats().entity_count(), 0);
  EXPECT_EQ(merged.entities_size(), 0);
}

TEST(FanoutUpdates, AFailingNodeMakesTheUpdateAFailureNamingIt) {
  FanoutHarness h;
  EXPECT_FALSE(h.fanout->updateDocument("d1", "alice", "available", std::nullopt, std::nullopt).applied)
      << "no node";
  auto& applying = h.addNode(updateNode(true));
  auto& silent = h.addNode(FakeSessionNode::silent());

  auto outcome = h.finish([&] {
    return h.fanout->updateGroup("g1", "alice", "restricted", std::nullopt, std::nullopt, std::nullopt, false,
                                 std::nullopt);
  });
  EXPECT_TRUE(outcome.applied);
  EXPECT_THAT(outcome.failedNodes, ElementsAre(silent.id()));
  EXPECT_FALSE(outcome.succeeded()) << "one node may still hold the old access";

  outcome = h.finish([&] { return h.fanout->updateDocument("d1", "alice", std::nullopt, "g2", std::nullopt); });
  EXPECT_FALSE(outcome.succeeded());
  const auto sent = applying.requests().back().update_document_request();
  EXPECT_EQ(sent.access(), "") << "an unset access is not sent";
  EXPECT_EQ(sent.group_id(), "g2");
  EXPECT_EQ(sent.document_id(), "d1");
}

TEST(FanoutUpdates, SucceedOnlyWhenSomeNodeAppliedAndNoneFailed) {
  FanoutHarness h;
  h.addNode(updateNode(false));
  h.addNode(updateNode(true));
  EXPECT_TRUE(h.fanout->updateDocument("d1", "alice", "available", std::nullopt, std::nullopt).succeeded())
      << "a node without the document answers false";
  h.nodes.pop_back();
  const auto outcome = h.fanout->updateDocument("d1", "alice", "available", std::nullopt, std::nullopt);
  EXPECT_FALSE(outcome.applied);
  EXPECT_EQ(outcome.failedNodes.size(), 1u) << "the closed session";
}

TEST(FanoutUpdates, FieldsLeftUnsetKeepTheirValuesOnTheNodes) {
  FanoutHarness h;
  auto& node = h.addNode([](const Message& request) {
    Message answer;
    if (request.has_library_request()) {
      auto* group = answer.mutable_library_response()->add_groups();
      group->set_id("g1");
      group->set_owner_id("alice");
      group->set_group_description("Old description");
      group->add_tags("old-tag");
    } else {
      answer.mutable_update_group_response()->set_success(true);
    }
    return std::optional(answer);
  });
  const auto sentUpdate = [&] {
    lattix::v1::LattixUpdateGroupRequest last;
    for (const auto& request : node.requests()) {
      if (request.has_update_group_request()) last = request.update_group_request();
    }
    return last;
  };

  EXPECT_TRUE(h.fanout->updateGroup("g1", "alice", std::nullopt, "New", std::nullopt, std::nullopt, true, std::nullopt)
                  .succeeded());
  auto sent = sentUpdate();
  EXPECT_EQ(sent.label(), "New");
  EXPECT_EQ(sent.access(), "");
  EXPECT_EQ(sent.group_description(), "");
  EXPECT_TRUE(sent.tags().empty());
  EXPECT_FALSE(sent.update_metadata()) << "no metadata given: nothing to replace";

  h.fanout->updateGroup("g1", "alice", std::nullopt, std::nullopt, "New description", std::nullopt, true, std::nullopt);
  sent = sentUpdate();
  EXPECT_TRUE(sent.update_metadata());
  EXPECT_EQ(sent.group_description(), "New description");
  EXPECT_THAT(sent.tags(), ElementsAre("old-tag")) << "the tags the group has";

  h.fanout->updateGroup("g1", "alice", std::nullopt, std::nullopt, std::nullopt, std::vector<std::string>{"t"}, true,
                        std::nullopt);
  sent = sentUpdate();
  EXPECT_EQ(sent.group_description(), "Old description");
  EXPECT_THAT(sent.tags(), ElementsAre("t"));

  h.fanout->updateGroup("g1", "alice", std::nullopt, std::nullopt, "", std::vector<std::string>{}, true, std::nullopt);
  sent = sentUpdate();
  EXPECT_TRUE(sent.update_metadata()) << "given empty: cleared on purpose";
  EXPECT_EQ(sent.group_description(), "");
  EXPECT_TRUE(sent.tags().empty());
}

TEST(FanoutFrame, NothingIsSentForAnAppWithoutALane) {
  FanoutHarness h(kyr::StackMode::multiApp(std::make_shared<kyr::StackKeyring>(
                      kyr::StackKeyring::Secrets{{kyr::StackIdentity::stack(), std::string(64, 's')}})),
                  std::make_shared<kyr::KyrLaneRegistry>(kyr::KyrLanes()));
  auto& node = h.addNode(updateNode(true), {.app = "notes"});
  const std::optional<kyr::KyrApp> notes = kyr::KyrApp("notes");
  auto& fanout = *h.fanout;
  EXPECT_FALSE(fanout.updateDocument("d1", "alice", "available", std::nullopt, notes).applied);
  EXPECT_FALSE(
      fanout.updateGroup("g1", "alice", "available", std::nullopt, std::nullopt, std::nullopt, false, notes).applied);
  EXPECT_TRUE(fanout.fanoutRemove({"d1"}, "alice", std::nullopt, notes).failedNodes.empty());
  EXPECT_EQ(fanout.documents("alice", {"d1"}, std::nullopt, notes), std::nullopt);
  EXPECT_TRUE(fanout.stats(notes).empty());
  EXPECT_TRUE(fanout.library("alice", 10, "", std::nullopt, notes).groups.empty());
  EXPECT_TRUE(fanout.libraryByDocuments("alice", {"d1"}, std::nullopt, notes).groups.empty());
  EXPECT_FALSE(fanout.graph("alice", "x", std::nullopt, {}, 1, 5, false, notes).has_stats());
  EXPECT_TRUE(node.requests().empty());

  // Without an app a shared stack reaches no node at all.
  EXPECT_TRUE(fanout.stats(std::nullopt).empty());
  EXPECT_THAT(h.home.eventLines(), ::testing::HasSubstr("Shared stack: a Lattix fan-out ran for no app"));
}

}  // namespace
}  // namespace quib
