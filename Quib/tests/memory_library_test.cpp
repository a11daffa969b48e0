// Library listings across memory nodes on live sessions: paging that
// neither skips nor repeats a group, complete listings that end, groups
// holding given documents, and the conversion and merge of wire groups.

#include "Quib/memory/LattixGroups.h"
#include "Quib/testing/FanoutHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace quib {
namespace {

using ::testing::ElementsAre;
using Message = lattix::v1::LattixSessionMessage;
using quib::testing::FakeSessionNode;
using quib::testing::FanoutHarness;

lattix::v1::LattixGroup wireGroup(const std::string& id, std::vector<std::string> documents = {}) {
  lattix::v1::LattixGroup group;
  group.set_id(id);
  group.set_label("Label " + id);
  group.set_owner_id("alice");
  for (const auto& document : documents) {
    auto* added = group.add_documents();
    added->set_id(document);
    added->set_url("https://example.test/" + document);
    added->set_owner_id("alice");
    added->set_created_at(1'700'000'000);
  }
  return group;
}

// A node listing `groups` as memory nodes do: ascending by id, after the
// cursor, at most `limit` when it is positive; only the groups holding a
// requested document when documents are named. `failFrom` makes every
// request from that one on (counted from 1) go unanswered.
FakeSessionNode::Answer libraryNode(std::vector<lattix::v1::LattixGroup> groups, int failFrom = 0) {
  std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.id() < b.id(); });
  auto asked = std::make_shared<std::atomic<int>>(0);
  return [=](const Message& request) -> std::optional<Message> {
    if (failFrom > 0 && ++*asked >= failFrom) return std::nullopt;
    const auto& library = request.library_request();
    Message answer;
    auto* response = answer.mutable_library_response();
    for (const auto& group : groups) {
      if (!library.after_id().empty() && group.id() <= library.after_id()) continue;
      if (library.document_ids_size() > 0 &&
          std::none_of(group.documents().begin(), group.documents().end(), [&](const auto& document) {
            return std::find(library.document_ids().begin(), library.document_ids().end(), document.id()) !=
                   library.document_ids().end();
          })) {
        continue;
      }
      if (library.limit() > 0 && response->groups_size() == library.limit()) {
        response->set_has_more(true);
        break;
      }
      *response->add_groups() = group;
    }
    return answer;
  };
}

std::vector<std::string> groupIds(const std::vector<Group>& groups) {
  std::vector<std::string> ids;
  for (const auto& group : groups) ids.push_back(group.id);
  return ids;
}

std::vector<std::string> documentIds(const Group& group) {
  std::vector<std::string> ids;
  for (const auto& document : group.documents) ids.push_back(document.id);
  return ids;
}

TEST(FanoutLibrary, PagingAcrossNodesNeitherSkipsNorRepeatsAGroup) {
  FanoutHarness h;
  h.addNode(libraryNode({wireGroup("a"), wireGroup("c", {"c1"}), wireGroup("e"), wireGroup("g")}));
  h.addNode(libraryNode({wireGroup("b"), wireGroup("c", {"c2"}), wireGroup("d"), wireGroup("h"), wireGroup("i")}));

  std::vector<std::string> listed;
  std::string cursor;
  for (int page = 0; page < 20; ++page) {
    const auto result = h.fanout->library("alice", 2, cursor, std::nullopt, std::nullopt);
    EXPECT_LE(result.groups.size(), 2u);
    for (const auto& group : result.groups) {
      listed.push_back(group.id);
      if (group.id == "c") {
        EXPECT_EQ(documentIds(group).size(), 2u) << "both nodes' copies merged";
      }
      for (const auto& document : group.documents) {
        EXPECT_EQ(document.url, stubDocumentURL());
        EXPECT_EQ(document.ownerId, "");
        EXPECT_EQ(document.createdAt, distantPast());
      }
    }
    if (!result.hasMore) break;
    EXPECT_EQ(result.nextAfterId, result.groups.back().id);
    cursor = result.nextAfterId;
  }
  EXPECT_THAT(listed, ElementsAre("a", "b", "c", "d", "e", "g", "h", "i"));
}

TEST(FanoutLibrary, ListsEveryGroupPageByPageAndAlwaysEnds) {
  FanoutHarness h;
  std::vector<lattix::v1::LattixGroup> many;
  for (int i = 0; i < 450; ++i) many.push_back(wireGroup("g" + std::to_string(1000 + i), {"d" + std::to_string(i)}));
  auto& full = h.addNode(libraryNode(many));
  auto& small = h.addNode(libraryNode({wireGroup("x1"), wireGroup("x2"), wireGroup("x3")}));
  // A node that keeps saying it has more without moving on.
  auto& stuck = h.addNode([](const Message&) {
    Message answer;
    *answer.mutable_library_response()->add_groups() = wireGroup("s");
    answer.mutable_library_response()->set_has_more(true);
    return std::optional(answer);
  });
  auto result = h.finish([&] { return h.fanout->library("alice", std::nullopt, "", std::nullopt, std::nullopt); });
  EXPECT_EQ(full.requests().size(), 3u) << "pages of 200";
  EXPECT_EQ(full.requests()[0].library_request().limit(), 200);
  EXPECT_TRUE(full.requests()[0].library_request().include_available());
  EXPECT_EQ(full.requests()[0].library_request().lattix_id(), full.id());
  EXPECT_EQ(full.requests()[1].library_request().after_id(), "g1199");
  EXPECT_EQ(stuck.requests().size(), 2u) << "the cursor did not move on: the listing ends";
  EXPECT_EQ(small.requests().size(), 1u) << "the whole listing fit on one page";
  EXPECT_EQ(result.groups.size(), 450u + 3u + 1u);
  EXPECT_FALSE(result.hasMore);
  EXPECT_EQ(result.nextAfterId, "x3");
  const auto& first = result.groups.front();
  EXPECT_EQ(first.id, "g1000");
  ASSERT_EQ(first.documents.size(), 1u);
  EXPECT_EQ(first.documents[0].url, "https://example.test/d0");
  EXPECT_EQ(first.documents[0].createdAt, platform::time::Timestamp(std::chrono::seconds(1'700'000'000)));
}

TEST(FanoutLibrary, AFailingNodeKeepsThePagesItAlreadySent) {
  FanoutHarness h;
  std::vector<lattix::v1::LattixGroup> many;
  for (int i = 0; i < 450; ++i) many.push_back(wireGroup("g" + std::to_string(1000 + i)));
  h.addNode(libraryNode(many, 3));
  const auto result = h.finish([&] { return h.fanout->library("alice", std::nullopt, "", std::nullopt, std::nullopt); });
  EXPECT_EQ(result.groups.size(), 400u);
}

TEST(FanoutLibrary, RecordsTheNodesThatHoldAnOwnersGroups) {
  FanoutHarness h;
  auto& holding = h.addNode(libraryNode({wireGroup("a")}));
  auto& empty = h.addNode(libraryNode({}));
  const auto nodes = [&](const std::string& owner) {
    std::vector<std::string> ids;
    for (const auto& node : h.core->registryMutator().lattixNodesForOwner(
             owner, {holding.node(), empty.node()})) {
      ids.push_back(node.lattixId.text());
    }
    return ids;
  };
  h.fanout->library("", 10, "", std::nullopt, std::nullopt);
  EXPECT_EQ(nodes("").size(), 2u) << "an empty owner is never recorded";
  h.fanout->library("alice", 10, "", std::nullopt, std::nullopt);
  EXPECT_THAT(nodes("alice"), ElementsAre(holding.id())) << "only the node that returned groups";
  h.fanout->library("alice", 10, "", std::nullopt, std::nullopt);
  EXPECT_EQ(empty.requests().size(), 2u) << "later listings ask only the owner's node";

  std::string lower = holding.id();
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  EXPECT_TRUE(h.fanout->library("alice", 10, "", std::vector<std::string>{lower}, std::nullopt).groups.empty())
      << "node ids compare exactly";
}

TEST(FanoutLibrary, FindsTheGroupsHoldingGivenDocuments) {
  FanoutHarness h;
  auto& one = h.addNode(libraryNode({wireGroup("b", {"d1", "d2"}), wireGroup("z", {"d9"})}));
  h.addNode(libraryNode({wireGroup("a", {"d1"})}));
  const auto result = h.fanout->libraryByDocuments("alice", {"d1", "d2", "d7"}, std::nullopt, std::nullopt);
  EXPECT_EQ(groupIds(result.groups), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(result.documentGroups, (std::map<std::string, std::string>{{"d1", "b"}, {"d2", "b"}}))
      << "a document in two groups maps to the one whose id sorts last";
  const auto sent = one.requests().at(0).library_request();
  EXPECT_FALSE(sent.include_available());
  EXPECT_EQ(sent.limit(), 0);
  EXPECT_EQ(sent.after_id(), "");
  EXPECT_THAT(sent.document_ids(), ElementsAre("d1", "d2", "d7"));
}

TEST(LattixGroups, ConvertWireGroupsToTheServicesRecords) {
  struct Case {
    std::string access;
    std::optional<Access> expected;
  };
  for (const auto& c : std::vector<Case>{{"", std::nullopt},
                                         {"available", Access::available},
                                         {"restricted", Access::restricted},
                                         {"unknown", Access::unknown},
                                         {"Restricted", std::nullopt},
                                         {"other", std::nullopt}}) {
    auto group = wireGroup("g");
    group.set_access(c.access);
    EXPECT_EQ(convertLattixGroup(group).access, c.expected) << c.access;
    EXPECT_EQ(convertLattixGroupLight(group).access, c.expected) << c.access;
  }

  auto group = wireGroup("g", {"d1", "d2"});
  group.mutable_documents(1)->set_url("");
  group.mutable_documents(0)->set_created_at(0);
  EXPECT_EQ(convertLattixGroup(group).totalEarnings, std::nullopt);
  group.set_total_earnings(-0.0);
  EXPECT_EQ(convertLattixGroup(group).totalEarnings, std::nullopt);
  group.set_total_earnings(0.5);
  auto converted = convertLattixGroup(group);
  EXPECT_EQ(converted.totalEarnings, 0.5);
  EXPECT_EQ(converted.label, "Label g");
  EXPECT_EQ(converted.ownerId, "alice");
  EXPECT_EQ(converted.documents[0].createdAt, platform::time::Timestamp{}) << "0 is the epoch itself";
  EXPECT_EQ(converted.documents[1].url, placeholderDocumentURL()) << "an empty URL";
  EXPECT_EQ(converted.metadata, std::nullopt);

  group.set_group_description("Trips");
  converted = convertLattixGroup(group);
  ASSERT_TRUE(converted.metadata);
  EXPECT_EQ(converted.metadata->description, "Trips");
  EXPECT_TRUE(converted.metadata->tags.empty());
  group.set_group_description("");
  group.add_tags("t1");
  converted = convertLattixGroup(group);
  ASSERT_TRUE(converted.metadata);
  EXPECT_EQ(converted.metadata->description, std::nullopt);
  EXPECT_THAT(converted.metadata->tags, ElementsAre("t1"));
}

TEST(LattixGroups, MergeKeepsTheFirstCopysFieldsAndAddsNewDocuments) {
  std::map<std::string, Group> byId;
  auto first = convertLattixGroup(wireGroup("g", {"A", "B"}));
  auto second = convertLattixGroup(wireGroup("g", {"B", "C", "C"}));
  second.label = "Other label";
  second.totalEarnings = 3.0;
  mergeLattixGroups({first}, byId);
  mergeLattixGroups({second, convertLattixGroup(wireGroup("b"))}, byId);
  mergeLattixGroups({convertLattixGroup(wireGroup("A"))}, byId);
  const auto groups = sortedGroups(byId);
  EXPECT_EQ(groupIds(groups), (std::vector<std::string>{"A", "b", "g"}));
  EXPECT_THAT(documentIds(groups[2]), ElementsAre("A", "B", "C"));
  EXPECT_EQ(groups[2].label, "Label g");
  EXPECT_EQ(groups[2].totalEarnings, std::nullopt);
}

}  // namespace
}  // namespace quib
