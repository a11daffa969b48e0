// The fan-out's search and indexing against memory nodes on live sessions:
// how hits and traces of several nodes merge, what the requests carry, and
// which single node a batch is filed on, with the warnings of each refusal.

#include "Quib/memory/LattixFanoutRequests.h"
#include "Quib/testing/FanoutHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quib {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAre;
using Message = lattix::v1::LattixSessionMessage;
using quib::testing::FakeSessionNode;
using quib::testing::FanoutHarness;

lattix::v1::LattixPartitionResult hit(const std::string& partition, float score) {
  lattix::v1::LattixPartitionResult result;
  result.set_partition_id(partition);
  result.set_score(score);
  return result;
}

FakeSessionNode::Answer searchAnswer(std::vector<lattix::v1::LattixPartitionResult> hits,
                                     std::optional<lattix::v1::LattixGraphTrace> trace = std::nullopt) {
  return [=](const Message&) {
    Message answer;
    auto* response = answer.mutable_search_response();
    for (const auto& h : hits) *response->add_results() = h;
    if (trace) *response->mutable_trace() = *trace;
    return std::optional(answer);
  };
}

lattix::v1::LattixGraphTrace trace(std::vector<std::string> entities, std::vector<std::string> edges, int count) {
  lattix::v1::LattixGraphTrace made;
  for (const auto& e : entities) made.add_matched_entity_ids(e);
  for (const auto& e : edges) made.add_expansion_edge_ids(e);
  made.set_expanded_document_count(count);
  made.add_matched_entity_names("names are not merged");
  return made;
}

FakeSessionNode::Answer indexAnswer(bool success) {
  return [=](const Message&) {
    Message answer;
    answer.mutable_index_response()->set_success(success);
    return std::optional(answer);
  };
}

std::vector<std::string> partitions(const MemoryNodes::SearchHits& result) {
  std::vector<std::string> ids;
  for (const auto& h : result.results) ids.push_back(h.partition_id());
  return ids;
}

QuibRequest owner(std::string id) {
  QuibRequest request;
  request.ownerId = std::move(id);
  request.requestID = "req-7";
  return request;
}

BatchPutItem item(std::string id) {
  return {std::move(id), {"some text"}, {"tag"}, std::nullopt, MediaType::text, std::nullopt, std::nullopt, std::nullopt};
}

TEST(FanoutSearch, MergesEveryNodesHitsByScoreAndUnitesTheirTraces) {
  FanoutHarness h;
  h.addNode(searchAnswer({hit("a1", 0.4f), hit("a2", 0.1f)}, trace({"e1", "e2"}, {"x"}, 3)));
  h.addNode(searchAnswer({hit("b1", 0.3f), hit("a1", 0.4f)}, trace({"e1"}, {"x", "y"}, 2)));
  auto& silent = h.addNode(FakeSessionNode::silent());

  const auto result = h.finish([&] { return h.fanout->search("alpha", owner("alice"), 5); });
  EXPECT_EQ(silent.requests().size(), 1u) << "the silent node was asked and timed out";
  EXPECT_THAT(partitions(result), ElementsAre("a2", "b1", "a1", "a1")) << "not cut, not de-duplicated";
  ASSERT_TRUE(result.trace);
  EXPECT_THAT(result.trace->matched_entity_ids(), UnorderedElementsAre("e1", "e2"));
  EXPECT_THAT(result.trace->expansion_edge_ids(), UnorderedElementsAre("x", "y"));
  EXPECT_EQ(result.trace->expanded_document_count(), 5);
  EXPECT_TRUE(result.trace->matched_entity_names().empty());
}

TEST(FanoutSearch, GivesNoTraceWhenNoNodeSentOneAndNothingWithoutNodesOrClient) {
  FanoutHarness h;
  EXPECT_TRUE(h.fanout->search("alpha", owner("alice"), 5).results.empty()) << "no node registered";
  h.addNode(searchAnswer({hit("a1", 0.5f)}));
  const auto result = h.fanout->search("alpha", owner("alice"), 5);
  EXPECT_THAT(partitions(result), ElementsAre("a1"));
  EXPECT_FALSE(result.trace) << "hits found, but no node traced";

  LattixFanout unconnected(*h.core, nullptr);
  EXPECT_TRUE(unconnected.search("alpha", owner("alice"), 5).results.empty());
  EXPECT_EQ(h.nodes.front().requests().size(), 1u) << "without a session client no node is asked";
}

TEST(FanoutSearch, RequestsCarryTheCallersScopeGroupsAndEntities) {
  const auto group = [](std::string id) {
    Group g;
    g.id = std::move(id);
    return g;
  };
  struct Case {
    const char* name;
    std::function<void(QuibRequest&)> shape;
    std::string scope;
    std::vector<std::string> groupIds;
    std::vector<std::string> entities;
    bool aggregate;
  };
  const std::vector<Case> cases{
      {"defaults", [](QuibRequest&) {}, "global", {}, {}, false},
      {"personal scope", [](QuibRequest& r) { r.scope = QuibRequestScope::personal; }, "personal", {}, {}, false},
      {"groups then group, repeats kept",
       [&](QuibRequest& r) {
         r.groups = std::vector<Group>{group("g1"), group("g2")};
         r.group = group("g2");
         r.aggregate = true;
       },
       "global", {"g1", "g2", "g2"}, {}, true},
      {"tags stand in for absent entities", [](QuibRequest& r) { r.tags = std::vector<std::string>{"t1"}; }, "global",
       {}, {"t1"}, false},
      {"present empty entities win over tags",
       [](QuibRequest& r) {
         r.entities = std::vector<std::string>{};
         r.tags = std::vector<std::string>{"t1"};
       },
       "global", {}, {}, false},
  };
  for (const auto& c : cases) {
    auto request = owner("alice");
    c.shape(request);
    const auto wire = LattixFanoutRequests::search("what", request, 7, std::string("lane-1"));
    ASSERT_TRUE(wire) << c.name;
    EXPECT_EQ(wire->scope(), c.scope) << c.name;
    EXPECT_EQ(std::vector<std::string>(wire->group_ids().begin(), wire->group_ids().end()), c.groupIds) << c.name;
    EXPECT_EQ(std::vector<std::string>(wire->entities().begin(), wire->entities().end()), c.entities) << c.name;
    EXPECT_EQ(wire->aggregate(), c.aggregate) << c.name;
    EXPECT_EQ(wire->owner_id(), "alice");
    EXPECT_EQ(wire->query_text(), "what");
    EXPECT_EQ(wire->top_k(), 7);
    EXPECT_EQ(wire->lane(), "lane-1");
    EXPECT_TRUE(wire->media_type().empty());
    EXPECT_FALSE(wire->include_metadata());
  }
  EXPECT_FALSE(LattixFanoutRequests::search("what", owner("a"), 7, std::nullopt)) << "no lane, no request";
  EXPECT_EQ(LattixFanoutRequests::search("what", owner("a"), std::int64_t{1} << 40, "")->top_k(), 2147483647);
}

TEST(FanoutSearch, ReachesNothingForAnAppWithoutALaneOnASharedStack) {
  FanoutHarness h(kyr::StackMode::multiApp(std::make_shared<kyr::StackKeyring>(
                      kyr::StackKeyring::Secrets{{kyr::StackIdentity::stack(), std::string(64, 's')}})),
                  std::make_shared<kyr::KyrLaneRegistry>(kyr::KyrLanes()));
  auto& node = h.addNode(searchAnswer({hit("a1", 0.5f)}), {.app = "kyr"});
  auto request = owner("alice");
  request.callerApp = kyr::KyrApp("notes");
  EXPECT_TRUE(h.fanout->search("alpha", request, 5).results.empty());
  EXPECT_TRUE(node.requests().empty());
  EXPECT_THAT(h.home.eventLines(), HasSubstr("Shared stack: no lane registered for notes"));
}

TEST(FanoutIndex, FilesTheBatchOnOneNodeAndSaysWhichOne) {
  FanoutHarness h;
  auto& idle = h.addNode(indexAnswer(true), {.acceptingStorage = false});
  auto& taking = h.addNode(indexAnswer(true));

  auto request = owner("alice");
  auto outcome = h.fanout->fanoutIndex({item("d1")}, request);
  EXPECT_TRUE(outcome.success);
  EXPECT_EQ(outcome.lattixId, taking.id()) << "the first node taking documents";
  EXPECT_TRUE(idle.requests().empty());

  request.lattixIds = std::vector<std::string>{idle.id()};
  outcome = h.fanout->fanoutIndex({item("d2")}, request);
  EXPECT_EQ(outcome.lattixId, idle.id()) << "a named node is asked even when it takes no documents";
  ASSERT_EQ(idle.requests().size(), 1u);
  EXPECT_EQ(idle.requests()[0].index_request().items(0).document_id(), "d2");

  request.lattixIds = std::vector<std::string>{};
  EXPECT_EQ(h.fanout->fanoutIndex({item("d3")}, request).lattixId, taking.id()) << "an empty list names no node";

  // The caller's queued writes go the same way.
  h.core->enqueuePut({item("d4")}, owner("alice"));
  h.core->drainWrites();
  EXPECT_EQ(taking.requests().back().index_request().items(0).document_id(), "d4");
}

TEST(FanoutIndex, RefusalsAreWarnedAndNameTheNodeOnlyWhenOneWasAsked) {
  FanoutHarness h;
  auto& refusing = h.addNode(indexAnswer(false));
  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> lattixIds;
    bool silentNode;
    bool named;
    std::string warning;
  };
  auto lower = refusing.id();
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const std::vector<Case> cases{
      {"backpressure", std::nullopt, false, true,
       "fanoutIndex: Lattix " + refusing.id() + " signalled backpressure (success=false)"},
      {"ids compare exactly", std::vector<std::string>{lower, "other"}, false, false,
       "fanoutIndex: requested lattixIds [\"" + lower + "\", \"other\"] not found among the caller's active nodes"},
  };
  for (const auto& c : cases) {
    auto request = owner("alice");
    request.lattixIds = c.lattixIds;
    const auto outcome = h.fanout->fanoutIndex({item("d1")}, request);
    EXPECT_FALSE(outcome.success) << c.name;
    EXPECT_EQ(outcome.lattixId, c.named ? std::optional(refusing.id()) : std::nullopt) << c.name;
    std::string escaped;
    for (const char ch : c.warning) escaped += ch == '"' ? std::string("\\\"") : std::string(1, ch);
    EXPECT_THAT(h.home.eventLines(), HasSubstr(R"("level":"warning","msg":")" + escaped +
                                               R"(","service":"Quib","requestId":"req-7","ownerId":"alice"})"))
        << c.name;
    EXPECT_THAT(h.home.logLines(), HasSubstr(c.warning)) << c.name;
  }

  auto& silent = h.addNode(FakeSessionNode::silent());
  auto request = owner("alice");
  request.lattixIds = std::vector<std::string>{silent.id()};
  const auto outcome = h.finish([&] { return h.fanout->fanoutIndex({item("d1")}, request); });
  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.lattixId, silent.id());
  EXPECT_THAT(h.home.eventLines(),
              HasSubstr("fanoutIndex: no response from Lattix " + silent.id() + " — session may have dropped"));

  h.core->registryMutator().updateNodeAvailability(refusing.node().lattixId, false);
  h.core->registryMutator().updateNodeAvailability(silent.node().lattixId, false);
  QuibRequest anonymous;
  EXPECT_EQ(h.fanout->fanoutIndex({item("d1")}, anonymous).lattixId, std::nullopt);
  EXPECT_THAT(h.home.eventLines(), HasSubstr(R"("msg":"fanoutIndex: no Lattix available for storage","service":"Quib"})"))
      << "no request id and no owner: neither key is written";
}

TEST(FanoutIndex, AskedTargetOutsideTheAppsScopeIsRefusedWithoutTryingAnother) {
  FanoutHarness h(kyr::StackMode::multiApp(std::make_shared<kyr::StackKeyring>(
      kyr::StackKeyring::Secrets{{kyr::StackIdentity::stack(), std::string(64, 's')}})));
  auto& other = h.addNode(indexAnswer(true), {.app = "photos"});
  auto& own = h.addNode(indexAnswer(true), {.app = "notes"});
  auto request = owner("alice");
  request.callerApp = kyr::KyrApp("notes");

  auto outcome = h.fanout->index({item("d1")}, request, other.node());
  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.lattixId, std::nullopt);
  EXPECT_THAT(h.home.eventLines(),
              HasSubstr("fanoutIndex: Lattix " + other.id() + " is outside the caller's scope — not indexed"));
  EXPECT_TRUE(own.requests().empty());
  EXPECT_TRUE(other.requests().empty());

  outcome = h.fanout->index({item("d1")}, request, own.node());
  EXPECT_FALSE(outcome.success) << "the app has no lane";
  EXPECT_THAT(h.home.eventLines(), HasSubstr("fanoutIndex: no lane for the caller — not indexed"));
}

TEST(FanoutIndex, RequestsCarryTheBatchAndTheCallersGroup) {
  auto request = owner("alice");
  EXPECT_EQ(LattixFanoutRequests::index({}, request, "")->scope(), "personal");
  request.scope = QuibRequestScope::global;
  Group group;
  group.id = "g1";
  group.label = "Notes";
  request.group = group;
  auto image = item("pic");
  image.mediaType = MediaType::image;
  image.name = "Picture";
  image.metadata = std::vector<std::byte>{std::byte{1}, std::byte{0}, std::byte{2}};
  auto unnamed = item("txt");
  unnamed.name = "";
  const auto wire = LattixFanoutRequests::index({image, unnamed}, request, "lane-2");
  ASSERT_TRUE(wire);
  EXPECT_EQ(wire->scope(), "global");
  EXPECT_EQ(wire->group_id(), "g1");
  EXPECT_EQ(wire->group_label(), "Notes");
  EXPECT_EQ(wire->lane(), "lane-2");
  EXPECT_FALSE(wire->relate_code());
  ASSERT_EQ(wire->items_size(), 2);
  EXPECT_EQ(wire->items(0).media_type(), "image");
  EXPECT_EQ(wire->items(0).name(), "Picture");
  EXPECT_EQ(wire->items(0).metadata(), std::string("\x01\x00\x02", 3));
  EXPECT_THAT(wire->items(0).texts(), ElementsAre("some text"));
  EXPECT_THAT(wire->items(0).tags(), ElementsAre("tag"));
  EXPECT_EQ(wire->items(1).media_type(), "text");
  EXPECT_EQ(wire->items(1).name(), "");
  EXPECT_EQ(wire->items(1).metadata(), "");
  EXPECT_EQ(wire->items(1).partitions_size(), 0);
  EXPECT_FALSE(LattixFanoutRequests::index({image}, request, std::nullopt));
}

}  // namespace
}  // namespace quib
