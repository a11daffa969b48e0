// The fan-out against real memory nodes: two `KyrServer lattix` processes
// registered with the chat service's core over their sessions. A document
// filed through the core lands on the chosen node, is found by a turn's
// retrieval, shows in the library and the graph, and is removed everywhere.

#include "Lattix/testing/Eventually.h"
#include "Quib/memory/RecapLedger.h"
#include "Quib/testing/LattixNodes.h"
#include "Quib/testing/Router.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quib {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using lattix::testing::eventually;

QuibRequest filing(const std::string& groupId, std::optional<std::string> node) {
  QuibRequest request;
  request.ownerId = "alice";
  request.requestID = "req-1";
  Group group;
  group.id = groupId;
  group.label = "Label " + groupId;
  request.group = group;
  if (node) request.lattixIds = std::vector<std::string>{*node};
  return request;
}

BatchPutItem document(std::string id, std::string text) {
  return {std::move(id), {std::move(text)}, {}, std::nullopt, MediaType::text, std::nullopt, std::nullopt, std::nullopt};
}

std::vector<std::string> retrievedDocuments(const SearchChatResult& result) {
  std::vector<std::string> ids;
  for (const auto& partition : result.retrieved) ids.push_back(partition.documentId);
  return ids;
}

TEST(MemoryNodes, ADocumentFiledThroughTheCoreIsFoundListedAndRemovedEverywhere) {
  testing::LattixNodes lattix(2);
  ASSERT_EQ(lattix.nodes().size(), 2u);
  auto& core = *lattix.core;
  auto& fanout = *lattix.fanout;

  // Filed through the write queue, each on the node asked for.
  core.enqueuePut({document("trip-1", "lisbon harbour sunset tram")}, filing("trips", lattix.id(1)));
  core.enqueuePut({document("note-1", "apples pears plums orchard")}, filing("notes", lattix.id(0)));
  ASSERT_TRUE(eventually([&] { return lattix.documents(0) == 1 && lattix.documents(1) == 1; }, 20s))
      << lattix.output(0) << lattix.output(1);
  const auto stats = fanout.stats(std::nullopt);
  EXPECT_EQ(stats.size(), 2u);

  // A turn's retrieval reaches both nodes.
  QuibRequest turn;
  turn.ownerId = "alice";
  const auto found = core.search("lisbon harbour sunset tram", turn, 5, false);
  EXPECT_THAT(retrievedDocuments(found), Contains("trip-1"));
  EXPECT_THAT(retrievedDocuments(found), Contains("note-1"));

  // The library pages through both nodes' groups.
  auto page = fanout.library("alice", 1, "", std::nullopt, std::nullopt);
  ASSERT_EQ(page.groups.size(), 1u);
  EXPECT_EQ(page.groups[0].id, "notes");
  EXPECT_TRUE(page.hasMore);
  page = fanout.library("alice", 1, page.nextAfterId, std::nullopt, std::nullopt);
  ASSERT_EQ(page.groups.size(), 1u);
  EXPECT_EQ(page.groups[0].id, "trips");
  EXPECT_FALSE(page.hasMore);
  const auto all = fanout.library("alice", std::nullopt, "", std::nullopt, std::nullopt);
  ASSERT_EQ(all.groups.size(), 2u);
  ASSERT_EQ(all.groups[1].documents.size(), 1u);
  EXPECT_EQ(all.groups[1].documents[0].id, "trip-1");
  const auto holding = fanout.libraryByDocuments("alice", {"trip-1"}, std::nullopt, std::nullopt);
  EXPECT_EQ(holding.documentGroups, (std::map<std::string, std::string>{{"trip-1", "trips"}}));

  const auto contents = fanout.documents("alice", {"trip-1"}, std::nullopt, std::nullopt);
  ASSERT_TRUE(contents);
  ASSERT_EQ(contents->size(), 1u);
  EXPECT_THAT(contents->at(0).texts(), ElementsAre("lisbon harbour sunset tram"));

  const auto graph = fanout.graph("alice", "lisbon", std::nullopt, {}, 1, 10, true, std::nullopt);
  EXPECT_GT(graph.entities_size(), 0);

  // A relabel reaches the node holding the group; the other holds none.
  const auto relabel =
      fanout.updateGroup("trips", "alice", std::nullopt, "Journeys", std::nullopt, std::nullopt, false, std::nullopt);
  EXPECT_TRUE(relabel.succeeded());
  EXPECT_EQ(fanout.library("alice", std::nullopt, "", std::nullopt, std::nullopt).groups[1].label, "Journeys");

  // Removed on every node: neither the listing nor a retrieval finds it.
  const auto removed = fanout.fanoutRemove({"trip-1"}, "alice", std::nullopt, std::nullopt);
  EXPECT_TRUE(removed.succeeded());
  ASSERT_TRUE(eventually([&] { return lattix.documents(1) == 0; }, 20s));
  EXPECT_THAT(retrievedDocuments(core.search("lisbon harbour sunset tram", turn, 5, false)),
              ::testing::Not(Contains("trip-1")));
  EXPECT_EQ(core.removeAll("alice", turn), 0);
  ASSERT_TRUE(eventually([&] { return lattix.documents(0) == 0; }, 20s));
}

TEST(MemoryNodes, ARecapLedgerIsStoredOnANodeAndReadBackUnderTheSameOwner) {
  testing::LattixNodes lattix(1);
  ASSERT_EQ(lattix.nodes().size(), 1u);
  quib::testing::Router router;
  router.vendors.server.answer("POST", quib::testing::mistralChatPath,
                               quib::testing::mistralAnswer(R"({"role":"assistant","content":"The user planned a trip."})"));
  const auto noSettings = [] { return kyr::KyrHome::Environment{}; };
  const auto turn = [](std::string owner) {
    QuibRequest request;
    request.ownerId = std::move(owner);
    request.callerApp = kyr::KyrApp("notes");
    return request;
  };

  {
    RecapLedger ledger(*lattix.core, lattix.fanout, noSettings);
    ledger.recordRecap("summary", turn("Alice"), router.provider, LLMProvider::mistral);
    ASSERT_TRUE(eventually([&] { return lattix.documents(0) == 1; }, 20s)) << lattix.home.eventLines();
  }
  const auto stored = lattix.fanout->documents("alice", {"notes/memory/recap-alice"}, std::nullopt, kyr::KyrApp("notes"));
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 1u);
  EXPECT_EQ(stored->at(0).owner_id(), "alice");

  RecapLedger fresh(*lattix.core, lattix.fanout, noSettings);
  const auto section = fresh.recapSection(turn("ALICE"), fresh.startRecapHydration(turn("ALICE")));
  ASSERT_TRUE(section);
  EXPECT_THAT(*section, ::testing::HasSubstr(") The user planned a trip.\n---"));

  fresh.clearRecap(turn("alice"));
  EXPECT_TRUE(eventually([&] { return lattix.documents(0) == 0; }, 20s));
  RecapLedger later(*lattix.core, lattix.fanout, noSettings);
  EXPECT_EQ(later.recapSection(turn("alice"), later.startRecapHydration(turn("alice"))), std::nullopt)
      << "the stored ledger is gone";
}

}  // namespace
}  // namespace quib
