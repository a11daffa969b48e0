#include "Quib/core/QuibCore.h"
#include "Quib/testing/CoreHome.h"
#include "Quib/testing/FakeMemoryNode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quib {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using quib::testing::FakeMemoryNode;

lattix::v1::LattixPartitionResult hit(std::string node, std::string partition, std::string document, float score,
                                      std::string text = "some text", std::string owner = "Alice") {
  lattix::v1::LattixPartitionResult made;
  made.set_lattix_id(node);
  made.set_partition_id(partition);
  made.set_document_id(document);
  made.set_owner_id(owner);
  made.set_text(text);
  made.set_score(score);
  return made;
}

std::vector<std::string> partitionIds(const std::vector<lattix::v1::LattixPartitionResult>& hits) {
  std::vector<std::string> ids;
  for (const auto& kept : hits) ids.push_back(kept.partition_id());
  return ids;
}

QuibRequest scope() {
  QuibRequest request;
  request.ownerId = "alice";
  request.requestID = "req-7";
  return request;
}

struct Core {
  quib::testing::CoreHome home;
  std::shared_ptr<FakeMemoryNode> memory = std::make_shared<FakeMemoryNode>("N1");
  QuibCore core{kyr::StackMode::open(), nullptr, QuibCoreServices{.logger = home.logger()}};
};

TEST(Retrieval, DropsRecapsBlankTextsAndHitsBeyondTopKOfANode) {
  struct Case {
    const char* name;
    std::vector<lattix::v1::LattixPartitionResult> hits;
    std::vector<std::string> kept;
  };
  const std::vector<Case> cases = {
      {"top-k + 1 plain hits keep the first top-k",
       {hit("A", "p1", "d1", 0.1f), hit("A", "p2", "d2", 0.2f), hit("A", "p3", "d3", 0.3f)},
       {"p1", "p2"}},
      {"a chat recap is dropped and top-k remain",
       {hit("A", "p1", "chat-recap-1", 0.1f), hit("A", "p2", "d2", 0.2f), hit("A", "p3", "d3", 0.3f)},
       {"p2", "p3"}},
      {"memory records: recap ids dropped, other ids and other kinds kept",
       {hit("A", "p1", "notes/memory/recap-9", 0.1f), hit("A", "p2", "notes/memory/m-1", 0.2f),
        hit("B", "p3", "notes/note/recap-9", 0.3f)},
       {"p2", "p3"}},
      {"a blank text does not count against its node",
       {hit("A", "p1", "d1", 0.1f, " \n "), hit("A", "p2", "d2", 0.2f), hit("A", "p3", "d3", 0.3f)},
       {"p2", "p3"}},
      {"each node keeps its own top-k",
       {hit("A", "p1", "d1", 0.1f), hit("B", "p2", "d2", 0.2f), hit("A", "p3", "d3", 0.3f),
        hit("B", "p4", "d4", 0.4f), hit("A", "p5", "d5", 0.5f)},
       {"p1", "p2", "p3", "p4"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(partitionIds(QuibCore::droppingRecaps(c.hits, 2)), c.kept) << c.name;
  }
}

TEST(Retrieval, MergesTheNodesHitsIntoPartitionsReferencesAndParkedScores) {
  Core c;
  c.core.setMemoryNodes(c.memory);
  lattix::v1::LattixGraphTrace trace;
  trace.add_matched_entity_ids("e1");
  trace.add_expansion_edge_ids("x1");
  trace.set_expanded_document_count(4);
  const std::string uuid = "11111111-2222-3333-4444-555555555555";
  c.memory->scriptSearch({hit(uuid, "p1", "d1", 0.1f, "first"), hit("plain-node", "p2", "d2", 0.2f, "second", "BOB"),
                          hit("plain-node", "p1", "d1", 0.3f, "first again")},
                         trace);

  auto result = c.core.search("what did I write", scope(), 3, false);

  ASSERT_EQ(c.memory->searchCalls().size(), 1u);
  EXPECT_EQ(c.memory->searchCalls()[0].topK, 4) << "one hit more than wanted per node";
  EXPECT_EQ(c.memory->searchCalls()[0].queryText, "what did I write");
  ASSERT_EQ(result.partitions.size(), 2u);
  EXPECT_EQ(result.partitions[0].text, "first") << "the first, nearer hit of a partition id is kept";
  EXPECT_EQ(result.partitions[0].url, "lattix://" + uuid);
  EXPECT_EQ(result.partitions[1].url, "lattix://plain-node");
  EXPECT_EQ(result.partitions[1].ownerId, "bob");
  EXPECT_THAT(result.context, ElementsAre("first", "second"));
  ASSERT_EQ(result.references.size(), 2u);
  EXPECT_EQ(result.references[0].id, "d1");
  EXPECT_EQ(result.references[0].lattixId, "plain-node") << "the later hit names the node";
  EXPECT_EQ(result.references[1].lattixId, "plain-node");
  EXPECT_EQ(result.references[1].ownerId, "bob");
  ASSERT_EQ(result.retrieved.size(), 2u);
  EXPECT_FLOAT_EQ(result.retrieved[0].score, 0.3f) << "the later hit's score";
  EXPECT_TRUE(result.adjustments.empty());
  ASSERT_TRUE(result.trace);
  EXPECT_THAT(result.trace->matchedEntityIds, ElementsAre("e1"));
  EXPECT_THAT(result.trace->expansionEdgeIds, ElementsAre("x1"));
  EXPECT_EQ(result.trace->expandedDocuments, 4);

  auto registry = c.core.orlanza().cache().get();
  ASSERT_TRUE(registry);
  const auto& parked = registry->parked.at(QuibRegistry::Owner{"alice"});
  ASSERT_EQ(parked.size(), 2u);
  EXPECT_EQ(parked[0].partition.id, "p1");
  EXPECT_FLOAT_EQ(parked[0].score, 0.3f);
}

TEST(Retrieval, WithoutAQueryOrNodesTheResultIsEmpty) {
  Core c;
  EXPECT_TRUE(c.core.search("", scope(), 3, true).partitions.empty());
  EXPECT_TRUE(c.core.search(std::nullopt, scope(), 3, true).partitions.empty());
  EXPECT_TRUE(c.core.search("q", scope(), 3, true).partitions.empty());
  EXPECT_TRUE(c.core.searchExpanded(c.core.expandQuery("q", scope()), scope()).partitions.empty());
  EXPECT_THAT(c.home.eventLines(), HasSubstr(R"("msg":"No query to search.","service":"Quib","event":"Search","requestId":"req-7","ownerId":"alice")"));
  EXPECT_THAT(c.home.eventLines(), HasSubstr(R"("msg":"No Lattix client connected — returning empty result.")"));
  EXPECT_THAT(c.home.eventLines(), HasSubstr(R"("msg":"searchExpanded: no Lattix connected — returning empty result")"));

  c.core.setMemoryNodes(c.memory);
  c.memory->scriptSearch({hit("A", "p1", "d1", 0.1f)});
  EXPECT_TRUE(c.core.search("", scope(), 3, true).partitions.empty());
  EXPECT_TRUE(c.memory->searchCalls().empty()) << "an empty query asks no node";
}

TEST(Retrieval, ExpandedSearchAddsNoVariantsAndKeepsThreePerNode) {
  Core c;
  c.core.setMemoryNodes(c.memory);
  c.memory->scriptSearch({hit("A", "p1", "d1", 0.1f), hit("A", "p2", "d2", 0.2f), hit("A", "p3", "d3", 0.3f),
                          hit("A", "p4", "d4", 0.4f)});
  auto expansion = c.core.expandQuery("where is my note", scope());
  EXPECT_EQ(expansion.query, "where is my note");
  EXPECT_TRUE(expansion.variants.empty());
  auto result = c.core.searchExpanded(expansion, scope());
  EXPECT_EQ(c.memory->searchCalls().at(0).topK, 4);
  EXPECT_EQ(result.partitions.size(), 3u);
}

}  // namespace
}  // namespace quib
