#include "Lattix/index/PartitionTable.h"
#include "Lattix/index/detail/KMeans.h"
#include "Lattix/store/search/SearchScope.h"
#include "Lattix/testing/ClusteredPartitions.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <random>

namespace lattix {
namespace {

// A document's partitions: `count` vectors tightly around the centre
// `seed` picks.
std::vector<Partition> partitionsNear(const std::string& documentId, int seed, int count) {
  return testing::partitionsNear(documentId, seed, count, 0.02f);
}

std::vector<std::string> documentsOf(const PartitionTable::SearchResult& result) {
  std::vector<std::string> ids;
  if (!result.data.empty()) {
    for (const auto& p : result.data.front().partitions) ids.push_back(p.documentId);
  }
  return ids;
}

// A search as the store runs it: the table searched within the scope the
// request has in the registry.
struct Search : PartitionTable::SearchInput {
  LattixRegistry registry;
  DatabaseRequest request;
};

PartitionTable::SearchResult searched(const PartitionTable& table, Search search) {
  search.scope = searchScope(search.registry, search.request);
  return table.search(search);
}

std::set<std::string> distinct(const std::vector<std::string>& ids) { return {ids.begin(), ids.end()}; }

class PartitionTableTest : public ::testing::Test {
 protected:
  // Documents a…e of owner "ann" (e of "bob", made available to everyone),
  // each near its own centre; a and b in group g1, c in group g2.
  void SetUp() override {
    RandomSource random(7);
    int seed = 1;
    for (const auto* id : {"a", "b", "c", "d", "e"}) {
      table.put(id, partitionsNear(id, seed++, 4), {}, std::nullopt, random);
    }
    for (const auto* id : {"a", "b"}) registry.applyRegister(id, "ann", group("g1"), kyr::LaneID("notes"));
    registry.applyRegister("c", "ann", group("g2"), kyr::LaneID("mail"));
    registry.applyRegister("d", "ann", std::nullopt, kyr::LaneID("notes"));
    registry.applyRegister("e", "bob", std::nullopt, kyr::LaneID("other"));
    registry.updateDocumentAccess("e", Access::available);
  }

  static Group group(const std::string& id) { return Group{id, id, "ann", {}, std::nullopt, std::nullopt, std::nullopt}; }

  Search input(const std::string& nearDocument) const {
    Search in;
    in.embedding = partitionsNear(nearDocument, seedOf(nearDocument), 1).front().embedding;
    in.registry = registry;
    in.request = DatabaseRequest::forOwner("ann");
    return in;
  }

  static int seedOf(const std::string& id) { return id[0] - 'a' + 1; }

  PartitionTable table;
  LattixRegistry registry;
};

TEST_F(PartitionTableTest, EmptyTableFindsNothingAndSaysSo) {
  auto in = input("a");
  const auto result = searched(PartitionTable(), in);
  EXPECT_TRUE(result.data.empty());
  EXPECT_TRUE(result.adjustments.empty());
  EXPECT_FALSE(result.trace);
  EXPECT_FALSE(result.adjustmentSummary);
  EXPECT_TRUE(result.summary.starts_with("Search completed in ")) << result.summary;
  EXPECT_TRUE(result.summary.ends_with("ms — 0 partitions retrieved")) << result.summary;
}

TEST_F(PartitionTableTest, ReportsTheSearchAndTheAdjustmentsAsEvents) {
  std::FILE* events = std::tmpfile();
  auto in = input("a");
  in.logger.emplace(std::make_shared<spdlog::logger>("search", std::make_shared<spdlog::sinks::null_sink_mt>()),
                    events);
  in.request.requestID = "search-1";
  const auto result = searched(table, in);
  std::rewind(events);
  std::string lines;
  for (int c = std::fgetc(events); c != EOF; c = std::fgetc(events)) lines.push_back(static_cast<char>(c));
  std::fclose(events);
  EXPECT_NE(lines.find("\"event\":\"Table Search\""), std::string::npos) << lines;
  EXPECT_NE(lines.find("\"requestId\":\"search-1\""), std::string::npos) << lines;
  EXPECT_NE(lines.find("\"event\":\"Infer\""), std::string::npos) << lines;
  ASSERT_TRUE(result.adjustmentSummary);
  EXPECT_NE(result.adjustmentSummary->find(" partitions across 4 indices — distances: [\""), std::string::npos)
      << *result.adjustmentSummary;
}

TEST_F(PartitionTableTest, CandidatesFollowScopeGroupsAndLanes) {
  struct Case {
    std::string name;
    std::function<void(DatabaseRequest&)> shape;
    std::set<std::string> documents;
  };
  const std::vector<Case> cases = {
      {"personal: the owner's documents", [](DatabaseRequest&) {}, {"a", "b", "c", "d"}},
      {"global: plus available ones", [](DatabaseRequest& r) { r.scope = DatabaseRequestScope::global; },
       {"a", "b", "c", "d", "e"}},
      {"one group", [](DatabaseRequest& r) { r.group = group("g1"); }, {"a", "b"}},
      {"named groups", [](DatabaseRequest& r) { r.groups = std::vector{group("g2"), group("nope")}; }, {"c"}},
      {"aggregate ignores groups",
       [](DatabaseRequest& r) {
         r.groups = std::vector{group("g2")};
         r.aggregate = true;
       },
       {"a", "b", "c", "d"}},
      {"a lane sees its own and available documents",
       [](DatabaseRequest& r) {
         r.scope = DatabaseRequestScope::global;
         r.lane = kyr::LaneID("notes");
       },
       {"a", "b", "d", "e"}},
      {"the public lane sees only available ones",
       [](DatabaseRequest& r) {
         r.scope = DatabaseRequestScope::global;
         r.lane = kyr::LaneID("public");
       },
       {"e"}},
  };
  for (const auto& c : cases) {
    auto in = input("a");
    in.k = 4;
    c.shape(in.request);
    const auto result = searched(table, in);
    EXPECT_EQ(distinct(documentsOf(result)), c.documents) << c.name;
    EXPECT_EQ(result.adjustments.size(), c.documents.size()) << c.name;
  }
}

TEST_F(PartitionTableTest, RankingPutsTheClosestDocumentFirstAndHonoursTopK) {
  auto in = input("c");
  in.k = 4;
  auto result = searched(table, in);
  ASSERT_EQ(result.data.size(), 1u);
  const auto& scores = result.data.front().scores;
  EXPECT_TRUE(std::is_sorted(scores.begin(), scores.end()));
  EXPECT_EQ(documentsOf(result).front(), "c");
  EXPECT_TRUE(result.adjustmentSummary && result.adjustmentSummary->starts_with("⚜️ Adjusted "));

  for (const std::int64_t topK : {0, -3}) {
    in.request.topK = topK;
    EXPECT_EQ(searched(table, in).data.front().partitions.size(), documentsOf(result).size()) << topK;
  }
  in.request.topK = 2;
  result = searched(table, in);
  EXPECT_EQ(result.data.front().partitions.size(), 2u);
  EXPECT_TRUE(result.summary.ends_with("ms — 2 partitions retrieved"));
}

TEST(PartitionTableRankingTest, EqualDistancesKeepTheEarlierGroupFirst) {
  const auto part = [](std::string id) {
    Partition p;
    p.id = std::move(id);
    return p;
  };
  const std::vector<ResultGroup> groups = {{{0.5f, 0.2f}, {part("x1"), part("x2")}},
                                           {{0.2f, 0.1f, 0.9f}, {part("y1"), part("y2"), part("y3")}}};
  const auto all = PartitionTable::ranked(groups, std::nullopt);
  ASSERT_EQ(all.size(), 1u);
  std::vector<std::string> order;
  for (const auto& p : all.front().partitions) order.push_back(p.id);
  EXPECT_EQ(order, (std::vector<std::string>{"y2", "x2", "y1", "x1", "y3"}));
  EXPECT_EQ(PartitionTable::ranked(groups, 2).front().partitions.size(), 2u);
  EXPECT_TRUE(PartitionTable::ranked(groups, 0).empty());
  EXPECT_TRUE(PartitionTable::ranked({}, std::nullopt).empty());
}

TEST_F(PartitionTableTest, CodeRequestsBoostDocumentsOfMatchedIdentifiers) {
  GraphStore graph;
  graph.upsert({{{"View.render", "concept"}, {"parse", "concept"}}, {}}, "a");
  graph.upsert({{{"View.render", "concept"}}, {}}, "b");
  graph.upsert({{{"x1", "concept"}, {"x2", "concept"}, {"x3", "concept"}, {"x4", "concept"}}, {}}, "c");
  const auto id = [](const char* name) { return GraphStore::entityID("concept", name); };

  auto in = input("a");
  in.k = 1;
  in.request.mediaType = MediaType::code;
  const auto plain = searched(table, in);

  in.graph = graph;
  in.identifierScores = {{id("View.render"), 1.0f}, {id("parse"), 0.8f},
                         {id("x1"), 1.0f}, {id("x2"), 1.0f}, {id("x3"), 1.0f}, {id("x4"), 1.0f},
                         {"unknown", 1.0f}};
  const auto boosted = searched(table, in);
  ASSERT_TRUE(boosted.trace);
  EXPECT_EQ(boosted.trace->boostedDocumentCount, 3);
  EXPECT_EQ(boosted.trace->mediaType, "code");

  const auto scoreOf = [](const PartitionTable::SearchResult& result, const std::string& document) {
    const auto& group = result.data.front();
    for (std::size_t i = 0; i < group.partitions.size(); ++i) {
      if (group.partitions[i].documentId == document) return group.scores[i];
    }
    return NAN;
  };
  struct Case { std::string document; float multiplier; };
  for (const auto& c : std::vector<Case>{{"a", std::pow(0.85f, 1.8f)}, {"b", 0.85f}, {"c", 0.6f}, {"d", 1.0f}}) {
    EXPECT_FLOAT_EQ(scoreOf(boosted, c.document), scoreOf(plain, c.document) * c.multiplier) << c.document;
  }
  EXPECT_NEAR(std::pow(0.85f, 1.8f), 0.7463f, 1e-4);
}

TEST_F(PartitionTableTest, GraphMatchesNarrowTextSearches) {
  GraphStore graph;
  graph.upsert({{{"Ada", "person"}, {"Acme", "company"}}, {{"Ada", "works at", "Acme", {}, {}}}}, "b");
  graph.upsert({{{"Ada", "person"}}, {}}, "c");
  const auto ada = GraphStore::entityID("person", "Ada");
  const auto works = GraphStore::relationshipID(ada, "works at", GraphStore::entityID("company", "Acme"));
  table.setEntityIds("c", {ada});

  auto in = input("a");
  in.k = 4;
  in.graph = graph;
  in.matchedEntityIds = {ada};
  EXPECT_EQ(distinct(documentsOf(searched(table, in))), std::set<std::string>{"c"});  // only c's index lists Ada
  in.matchedRelationshipIds = {works};
  const auto result = searched(table, in);
  EXPECT_EQ(distinct(documentsOf(result)), std::set<std::string>{"b"});
  ASSERT_TRUE(result.trace);
  EXPECT_EQ(result.trace->matchedEntityNames, std::vector<std::string>{"Ada"});
  EXPECT_EQ(result.trace->mediaType, "");

  in.matchedEntityIds = {"ghost"};
  in.matchedRelationshipIds = {};
  EXPECT_TRUE(searched(table, in).data.empty());
  in.matchedPredicateIds = {"p"};
  in.matchedEntityIds = {};
  EXPECT_FALSE(searched(table, in).trace);  // predicates alone leave no trace
}

TEST_F(PartitionTableTest, MediaFilterRunsBeforeTheLimitAndOnlyWithALoader) {
  auto in = input("a");
  in.k = 4;
  in.request.mediaType = MediaType::image;
  in.request.topK = 3;
  EXPECT_EQ(searched(table, in).data.front().partitions.size(), 3u);  // no loader: nothing removed

  in.metadataLoader = [](const std::string& documentId, const std::string& partitionId) -> std::optional<PartitionData> {
    const bool image = documentId == "d" || partitionId == "a#0";
    return PartitionData{partitionId, "file:///x", image ? MediaType::image : MediaType::text, "t", "ann", {}};
  };
  auto result = searched(table, in);
  ASSERT_EQ(result.data.size(), 1u);
  EXPECT_EQ(result.data.front().partitions.size(), 3u);
  for (const auto& p : result.data.front().partitions) EXPECT_EQ(p.mediaType, MediaType::image);

  in.request.mediaType = MediaType::text;
  in.request.group = group("nothing");
  EXPECT_TRUE(searched(table, in).data.empty());
}

TEST_F(PartitionTableTest, ExpansionAddsTheBestPartitionOfNeighbourDocumentsAtAPenalty) {
  // a's index lists Ada; Ada knows Bo (asserted by c), Bo is in d. The
  // search over group g1 (a, b) finds a and b; expansion may only add
  // documents within g1, so a second search over all documents is needed
  // to see c and d come in.
  GraphStore graph;
  const auto adaIds = graph.upsert({{{"Ada", "person"}}, {}}, "a");
  graph.upsert({{{"Ada", "person"}, {"Bo", "person"}}, {{"Ada", "knows", "Bo", {}, {}}}}, "c");
  graph.upsert({{{"Bo", "person"}}, {}}, "d");
  graph.upsert({{{"Cy", "person"}}, {}}, "e");
  table.setEntityIds("a", adaIds);

  auto in = input("a");
  in.k = 1;
  in.graph = graph;
  in.expand = true;
  in.request.group = group("g1");
  auto result = searched(table, in);
  ASSERT_TRUE(result.trace);  // no match, but a found document lists entities
  EXPECT_TRUE(result.trace->matchedEntityIds.empty());
  EXPECT_EQ(result.trace->expansionEdges.size(), 1u);
  // c and d are neighbours of the owner's pool, not of group g1's documents
  // only: the pool is the owner's documents plus available ones.
  EXPECT_EQ(result.trace->expandedDocumentCount, 2);
  const auto found = distinct(documentsOf(result));
  EXPECT_TRUE(found.contains("c") && found.contains("d"));

  // The added partitions sit at 1.1 × their own best distance.
  const auto& group = result.data.front();
  for (std::size_t i = 0; i < group.partitions.size(); ++i) {
    const auto& document = group.partitions[i].documentId;
    if (document != "c" && document != "d") continue;
    const auto best = table.index(document)->searchWithScores(in.embedding, 1, {});
    EXPECT_FLOAT_EQ(group.scores[i], best.front().second * 1.1f);
  }

  // Named groups limit the pool; a lane that cannot see d keeps it out.
  in.request.group.reset();
  in.request.groups = std::vector{PartitionTableTest::group("g1")};
  result = searched(table, in);
  EXPECT_EQ(result.trace->expandedDocumentCount, 0);
  EXPECT_EQ(result.trace->expansionEdges.size(), 1u);
  in.request.groups.reset();
  in.request.lane = kyr::LaneID("mail");
  in.request.scope = DatabaseRequestScope::global;
  result = searched(table, in);
  EXPECT_FALSE(distinct(documentsOf(result)).contains("d"));

  // No expansion without `expand` or for code.
  in = input("a");
  in.graph = graph;
  in.request.group = PartitionTableTest::group("g1");
  EXPECT_FALSE(searched(table, in).trace);
  in.expand = true;
  in.request.mediaType = MediaType::code;
  result = searched(table, in);
  ASSERT_TRUE(result.trace);
  EXPECT_TRUE(result.trace->expansionEdges.empty());
}

TEST_F(PartitionTableTest, ExpansionSearchesAtMostTwoKDocumentsByEdgeWeightIncludingAvailableOnes) {
  // Around Ada: c and e (bob's, available to everyone) carry a relationship
  // of the neighbourhood, d only an entity of it. With k = 1 two documents
  // are searched: the two with edge weight.
  GraphStore graph;
  const auto adaIds = graph.upsert({{{"Ada", "person"}}, {}}, "a");
  graph.upsert({{{"Ada", "person"}, {"Bo", "person"}}, {{"Ada", "knows", "Bo", {}, {}}}}, "c");
  graph.upsert({{{"Ada", "person"}, {"Cy", "person"}}, {{"Ada", "knows", "Cy", {}, {}}}}, "e");
  graph.upsert({{{"Bo", "person"}}, {}}, "d");
  table.setEntityIds("a", adaIds);

  auto in = input("a");
  in.k = 1;
  in.graph = graph;
  in.expand = true;
  in.request.group = group("g1");  // a personal search of one group
  const auto result = searched(table, in);
  ASSERT_TRUE(result.trace);
  EXPECT_EQ(result.trace->expandedDocumentCount, 2);
  EXPECT_EQ(result.trace->expansionEdges.size(), 2u);
  const auto found = distinct(documentsOf(result));
  EXPECT_TRUE(found.contains("c") && found.contains("e"));
  EXPECT_FALSE(found.contains("d"));
}

TEST(KMeansTogetherTest, StopsTogetherAndKeepsCentroidsOfEmptyClusters) {
  // Two positions of four points each, two tight pairs: two centroids per
  // position land on the pair means.
  const std::vector<std::vector<float>> sets = {{0, 0, 0.1f, 0, 5, 5, 5.1f, 5}, {1, 1, 1, 1.2f, -3, 0, -3, 0.2f}};
  RandomSource random(3);
  const auto centroids = detail::kmeansTogether(sets, 4, 2, 2, 20, 1e-6f, random);
  ASSERT_EQ(centroids.size(), 2u);
  for (std::size_t set = 0; set < 2; ++set) {
    ASSERT_EQ(centroids[set].count, 2u);
    for (std::size_t point = 0; point < 4; ++point) {
      const auto [nearest, distance] = detail::nearestCentroid(sets[set].data() + point * 2, centroids[set].flat.data(), 2, 2);
      EXPECT_LT(distance, 0.02f) << set << "/" << point << " -> " << nearest;
    }
  }
  // Four identical points, two centroids: the second one never wins a
  // point and stays where it was seeded.
  const std::vector<std::vector<float>> same = {{1, 1, 1, 1, 1, 1, 1, 1}};
  const auto stuck = detail::kmeansTogether(same, 4, 2, 2, 20, 1e-6f, random);
  EXPECT_EQ(stuck[0].flat, (std::vector<float>{1, 1, 1, 1}));
}

TEST(PartitionTableEdgeWeightTest, SumsWeightsOfEdgesCarryingTheDocument) {
  GraphStore graph;
  graph.upsert({{{"A", "x"}, {"B", "x"}}, {{"A", "r", "B", {}, {}}, {"A", "s", "B", {}, {}}}}, "d1");
  graph.upsert({{}, {{"A", "r", "B", {}, {}}}}, "d2");
  const auto a = GraphStore::entityID("x", "A");
  const auto b = GraphStore::entityID("x", "B");
  const std::set<std::string> edges = {GraphStore::relationshipID(a, "r", b), GraphStore::relationshipID(a, "s", b),
                                       "ghost"};
  EXPECT_EQ(detail::edgeWeight("d1", graph, edges), 3);
  EXPECT_EQ(detail::edgeWeight("d2", graph, edges), 2);
  EXPECT_EQ(detail::edgeWeight("d3", graph, edges), 0);
}

}  // namespace
}  // namespace lattix
