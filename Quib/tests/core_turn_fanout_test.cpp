// A chat turn whose retrieval reaches two memory nodes on live sessions
// through the real fan-out.

#include "Quib/testing/FanoutHarness.h"
#include "Quib/testing/Router.h"
#include "Quib/turns/ChatTurn.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quib {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Message = lattix::v1::LattixSessionMessage;
using quib::testing::FakeSessionNode;

struct Hit {
  std::string partition;
  std::string document;
  float score;
  std::string text;
};

// Answers every search with `hits`, named as this node's.
FakeSessionNode::Answer searchAnswer(std::shared_ptr<std::string> nodeId, std::vector<Hit> hits) {
  return [=](const Message&) {
    Message answer;
    auto* response = answer.mutable_search_response();
    for (const auto& h : hits) {
      auto* result = response->add_results();
      result->set_lattix_id(*nodeId);
      result->set_partition_id(h.partition);
      result->set_document_id(h.document);
      result->set_owner_id("Alice");
      result->set_text(h.text);
      result->set_score(h.score);
    }
    return std::optional(answer);
  };
}

TEST(TurnOverMemoryNodes, MergesTwoNodesHitsIntoTheTurnsSources) {
  quib::testing::FanoutHarness h;
  auto firstId = std::make_shared<std::string>();
  auto secondId = std::make_shared<std::string>();
  auto& first = h.addNode(searchAnswer(firstId, {{"p1", "chat-recap-1", 0.1f, "an old recap"},
                                                 {"p2", "d2", 0.2f, "shared passage, far"},
                                                 {"p3", "d3", 0.3f, "third passage"},
                                                 {"p4", "d4", 0.4f, "fourth passage"}}));
  auto& second = h.addNode(searchAnswer(secondId, {{"p2", "d2", 0.15f, "shared passage, near"},
                                                   {"p5", "d5", 0.5f, "fifth passage"}}));
  *firstId = first.id();
  *secondId = second.id();
  quib::testing::Router router;
  ChatTurns turns(*h.core, std::make_shared<PersonalityStore>(h.home.logger().base()), nullptr,
                  router.vendors.environment());
  ChatCompletionRequest request;
  request.messages = {{ChatMessageRequestRole::user, ChatMessageRequestData::ContentFragmentType::text("Remind me"),
                       std::nullopt}};
  request.provider = LLMProvider::mistral;
  QuibRequest scope;
  scope.ownerId = "alice";

  auto result = turns.handleChat(request, router.provider, scope, false);

  for (const auto* node : {&first, &second}) {
    ASSERT_EQ(node->requests().size(), 1u);
    EXPECT_EQ(node->requests()[0].search_request().top_k(), 4) << "one more than the turn keeps";
    EXPECT_EQ(node->requests()[0].search_request().owner_id(), "alice");
  }
  std::vector<std::string> ids;
  for (const auto& partition : result.partitions) ids.push_back(partition.id);
  EXPECT_THAT(ids, ElementsAre("p2", "p3", "p4", "p5")) << "nearest first, recap dropped, repeat merged";
  EXPECT_EQ(result.partitions[0].text, "shared passage, near");
  EXPECT_FLOAT_EQ(result.retrieved[0].score, 0.2f);
  EXPECT_EQ(result.references[0].lattixId, first.id());
  EXPECT_EQ(result.sourceIndex.at(1), "d2");
  EXPECT_THAT(std::string(result.prompt.back().at("content")),
              HasSubstr("**Documents:**\n[1] \"\"\nshared passage, near\n\n[2] \"\"\nthird passage"));
}

}  // namespace
}  // namespace quib
