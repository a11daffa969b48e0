#include "Lattix/state/TableMutator.h"
#include "Lattix/store/search/SearchScope.h"

#include "Kyr/testing/TemporaryDirectory.h"
#include "Lattix/files/DocumentFiles.h"
#include "Lattix/testing/ClusteredPartitions.h"
#include "Lattix/testing/StateFileWrites.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <random>
#include <sstream>

namespace lattix {
namespace {

// A note's partitions around the centre `seed` picks, with the file, text
// and owner a stored note has.
std::vector<Partition> partitionsNear(const std::string& documentId, int seed, int count) {
  auto partitions = testing::partitionsNear(documentId, seed, count, 0.05f);
  for (std::size_t i = 0; i < partitions.size(); ++i) {
    partitions[i].url = "file:///notes/" + documentId;
    partitions[i].text = "text " + std::to_string(i);
    partitions[i].ownerId = "Ann";
  }
  return partitions;
}

GraphPayload facts(std::vector<std::string> names) {
  GraphPayload payload;
  for (auto& name : names) payload.entities.push_back({std::move(name), "person"});
  return payload;
}

class TableMutatorTest : public ::testing::Test {
 protected:
  void SetUp() override { FilePersistence::configure(directory.path().string()); }
  ~TableMutatorTest() override { std::fclose(events); }

  std::unique_ptr<TableMutator> makeMutator(std::chrono::milliseconds delay = std::chrono::milliseconds(200)) {
    auto base = std::make_shared<spdlog::logger>("table", std::make_shared<spdlog::sinks::ostream_sink_mt>(log));
    return std::make_unique<TableMutator>(node, LattixLogger(base, events), 5, delay);
  }

  TableMutator::BatchItem item(const std::string& id, int seed, std::vector<std::string> entities, int count = 6) {
    return {id, partitionsNear(id, seed, count), facts(std::move(entities)), std::nullopt, DatabaseRequest::forOwner("ann")};
  }

  bool exists(const std::string& key) const { return std::filesystem::exists(directory / key); }
  std::string tableKey() const { return "table-" + node.text(); }
  std::string graphKey() const { return "graph-" + node.text(); }
  std::string partsKey(const std::string& id) const { return *DocumentFiles::partitionDataKey(id); }

  kyr::testing::TemporaryDirectory directory;
  Uuid node = *Uuid::parse("0f8e7a52-3c1d-4b6a-9e2f-1a2b3c4d5e6f");
  std::ostringstream log;
  std::FILE* events = std::tmpfile();
};

// Searches `table` as the store does, reading hits from the partition files.
std::vector<std::string> ranking(const PartitionTable& table, const GraphStore& graph, const std::vector<float>& query) {
  PartitionTable::SearchInput in;
  in.embedding = query;
  in.graph = graph;
  auto request = DatabaseRequest::forOwner("ann");
  request.scope = DatabaseRequestScope::global;
  LattixRegistry registry;
  for (const auto& id : table.keys()) registry.applyRegister(id, "ann", std::nullopt, kyr::LaneID::unscoped());
  in.scope = searchScope(registry, request);
  in.metadataLoader = [](const std::string& documentId, const std::string& partitionId) -> std::optional<PartitionData> {
    const auto records = FilePersistence(*DocumentFiles::partitionDataKey(documentId), nullptr)
                             .restore<std::vector<PartitionData>>();
    if (!records) return std::nullopt;
    for (const auto& record : *records) {
      if (record.id == partitionId) return record;
    }
    return std::nullopt;
  };
  std::vector<std::string> order;
  const auto result = table.search(in);
  if (!result.data.empty()) {
    for (const auto& p : result.data.front().partitions) order.push_back(p.id + " " + p.text + " " + p.ownerId);
  }
  return order;
}

TEST_F(TableMutatorTest, FiledCorpusRanksTheSameAfterARestart) {
  std::vector<std::string> before;
  const auto query = partitionsNear("b", 2, 1).front().embedding;
  {
    auto mutator = makeMutator();
    mutator->putBatch({item("a", 1, {"Ada"}), item("b", 2, {"Bo"}), item("c", 3, {"Cy"})}, true);
    before = ranking(*mutator->snapshot(), *mutator->graphSnapshot(), query);
    mutator->flushAllForShutdown();
    EXPECT_EQ(mutator->mutationVersion(), 3u);
  }
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(before.front().substr(0, 2), "b#");
  EXPECT_TRUE(before.front().ends_with(" ann")) << before.front();  // owners come back lower-cased

  auto restarted = makeMutator();
  EXPECT_FALSE(restarted->snapshot());  // nothing until loaded or seeded
  restarted->putBatch({}, false);
  EXPECT_EQ(ranking(*restarted->snapshot(), *restarted->graphSnapshot(), query), before);
  EXPECT_EQ(restarted->graphSnapshot()->entities().size(), 3u);

  const auto records = FilePersistence(partsKey("a"), nullptr).restore<std::vector<PartitionData>>();
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 6u);
  EXPECT_EQ((*records)[0], (PartitionData{"a#0", "file:///notes/a", MediaType::text, "text 0", "Ann", std::nullopt}));
}

TEST_F(TableMutatorTest, BulkFilingIsSavedAfterTheDebounce) {
  auto mutator = makeMutator(std::chrono::milliseconds(300));
  mutator->putBatch({item("a", 1, {"Ada"})}, false);
  mutator->putBatch({item("b", 2, {"Bo"})}, false);
  EXPECT_FALSE(exists(tableKey()));
  EXPECT_FALSE(exists(partsKey("a")));  // partition files only when asked
  for (int i = 0; i < 300 && !(exists(tableKey()) && exists(graphKey())); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(exists(tableKey()) && exists(graphKey()));
  mutator.reset();
  const auto table = FilePersistence(tableKey(), nullptr).restore<PartitionTable>();
  ASSERT_TRUE(table);
  EXPECT_EQ(table->keys(), (std::set<std::string>{"a", "b"}));
}

TEST_F(TableMutatorTest, BurstOfFilingsGivesExactlyOneDebouncedSavePerHolder) {
  testing::StateFileWrites writes(directory.path());
  const auto delay = std::chrono::seconds(1);
  auto mutator = makeMutator(delay);
  for (int i = 0; i < 10; ++i) {
    const auto id = "d" + std::to_string(i);
    mutator->putBatch({item(id, i, {"E" + id})}, false);
  }
  ASSERT_EQ(writes.count(tableKey()) + writes.count(graphKey()), 0) << "the burst outlasted the debounce";
  for (int i = 0; i < 1000 && (writes.count(tableKey()) == 0 || writes.count(graphKey()) == 0); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Any further save armed during the burst would have fired by now.
  std::this_thread::sleep_for(delay + std::chrono::milliseconds(500));
  EXPECT_EQ(writes.count(tableKey()), 1);
  EXPECT_EQ(writes.count(graphKey()), 1);
  EXPECT_EQ(FilePersistence(tableKey(), nullptr).restore<PartitionTable>()->keys().size(), 10u);
  EXPECT_EQ(FilePersistence(graphKey(), nullptr).restore<GraphStore>()->entities().size(), 10u);
}

TEST_F(TableMutatorTest, EmptyBatchFromDefaultsCreatesBothFiles) {
  auto mutator = makeMutator(std::chrono::milliseconds(50));
  mutator->putBatch({}, true);
  EXPECT_EQ(mutator->mutationVersion(), 0u);
  mutator->flushAllForShutdown();  // cancels the pending save, writes what is not on disk
  EXPECT_TRUE(exists(tableKey()) && exists(graphKey()));
}

TEST_F(TableMutatorTest, RefilingReplacesGraphFactsAndPartitionlessFilingKeepsTheIndex) {
  auto mutator = makeMutator();
  mutator->putBatch({item("a", 1, {"Ada", "Bo"})}, false);
  const auto firstIndex = *mutator->snapshot()->index("a");
  mutator->putBatch({item("a", 1, {"Cy"})}, false);
  auto graph = *mutator->graphSnapshot();
  ASSERT_EQ(graph.entities().size(), 1u);
  EXPECT_EQ(graph.entities().begin()->second.name, "Cy");

  auto bare = item("a", 1, {"Di"});
  for (auto& p : bare.partitions) p.embedding.clear();
  mutator->putBatch({bare}, false);
  const auto table = *mutator->snapshot();
  ASSERT_TRUE(table.index("a"));
  EXPECT_EQ(table.index("a")->entityIds(), std::vector<std::string>{GraphStore::entityID("person", "Cy")});
  EXPECT_NE(*table.index("a"), firstIndex);
  graph = *mutator->graphSnapshot();
  EXPECT_TRUE(graph.entities().contains(GraphStore::entityID("person", "Di")));
  EXPECT_NE(log.str().find("PartitionTable.put: no partitions with embeddings for a — skipping index creation"),
            std::string::npos);
}

TEST_F(TableMutatorTest, GraphCommandsKeepIndexEntityListsInStep) {
  auto mutator = makeMutator();
  mutator->putBatch({item("a", 1, {"Ada", "Bo", "Ada Lovelace"})}, false);
  const auto ada = GraphStore::entityID("person", "Ada");
  const auto bo = GraphStore::entityID("person", "Bo");
  const auto lovelace = GraphStore::entityID("person", "Ada Lovelace");

  // Merging Ada Lovelace into Ada: the survivor once, at the earlier place.
  EXPECT_EQ(mutator->mutateGraph(TableMutator::Merge{lovelace, ada}), ada);
  EXPECT_EQ(mutator->snapshot()->index("a")->entityIds(), (std::vector<std::string>{ada, bo}));
  EXPECT_TRUE(exists(tableKey()) && exists(graphKey()));  // written before returning

  const auto robot = GraphStore::entityID("robot", "Bo");
  EXPECT_EQ(mutator->mutateGraph(TableMutator::SetKind{bo, "Robot"}), robot);
  EXPECT_EQ(mutator->snapshot()->index("a")->entityIds(), (std::vector<std::string>{ada, robot}));
  EXPECT_EQ(mutator->mutateGraph(TableMutator::Rename{ada, "  ADA "}), ada);
  EXPECT_EQ(mutator->graphSnapshot()->entities().at(ada).name, "ADA");

  EXPECT_EQ(mutator->mutateGraph(TableMutator::DeleteEntity{robot}), std::nullopt);
  EXPECT_EQ(mutator->snapshot()->index("a")->entityIds(), std::vector<std::string>{ada});

  const auto version = mutator->mutationVersion();
  EXPECT_EQ(mutator->mutateGraph(TableMutator::Rename{"ghost", "x"}), std::nullopt);
  EXPECT_EQ(mutator->mutateGraph(TableMutator::DeleteRelationship{"ghost"}), std::nullopt);
  EXPECT_EQ(mutator->mutationVersion(), version + 2);
}

TEST_F(TableMutatorTest, ReapplyRemoveAndClear) {
  auto mutator = makeMutator(std::chrono::seconds(30));
  mutator->putBatch({item("a", 1, {"Ada"}), item("b", 2, {"Bo"})}, true);

  const auto version = mutator->mutationVersion();
  mutator->reapplyGraph("ghost", facts({"X"}), DatabaseRequest::forOwner("ann"));
  EXPECT_EQ(mutator->mutationVersion(), version);
  mutator->reapplyGraph("a", facts({"Al", "Alo"}), DatabaseRequest::forOwner("ann"));
  EXPECT_EQ(mutator->snapshot()->index("a")->entityIds().size(), 2u);
  EXPECT_NE(log.str().find("Re-applied graph for a — 2 entity(ies), 0 relationship(s)"), std::string::npos);

  mutator->remove("a");
  EXPECT_FALSE(exists(partsKey("a")));
  EXPECT_TRUE(exists(tableKey()));
  EXPECT_EQ(FilePersistence(tableKey(), nullptr).restore<PartitionTable>()->keys(), std::set<std::string>{"b"});

  mutator->removeAll({"b", "nope", "../escape"}, DatabaseRequest::forOwner("ann"));
  EXPECT_NE(log.str().find("Purged 3 document(s) from partition table + graph"), std::string::npos);
  EXPECT_TRUE(FilePersistence(tableKey(), nullptr).restore<PartitionTable>()->keys().empty());

  mutator->putBatch({item("c", 3, {"Cy"})}, true);  // a debounced save now pends for 30 s
  mutator->clearAll();
  EXPECT_TRUE(FilePersistence(tableKey(), nullptr).restore<PartitionTable>()->keys().empty());
  EXPECT_TRUE(FilePersistence(graphKey(), nullptr).restore<GraphStore>()->entities().empty());
  EXPECT_TRUE(exists(partsKey("c")));  // partition files stay
}

TEST_F(TableMutatorTest, UnsafeDocumentIdsGetNoPartitionFile) {
  auto mutator = makeMutator();
  mutator->putBatch({item("../../outside", 1, {"Ada"})}, true);
  EXPECT_TRUE(mutator->snapshot()->index("../../outside"));
  EXPECT_FALSE(std::filesystem::exists(directory.path().parent_path() / "outside-parts"));
  EXPECT_NE(log.str().find("Partition data of ../../outside not written"), std::string::npos);
}

}  // namespace
}  // namespace lattix
