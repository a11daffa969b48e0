#include "Kyr/testing/TemporaryDirectory.h"
#include "Lattix/store/Database.h"
#include "Lattix/files/DocumentFiles.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

namespace lattix {
namespace {

namespace fs = std::filesystem;
using kyr::LaneID;

const Uuid node = *Uuid::parse("AAAAAAAA-2222-3333-4444-555555555555");

BatchPutItem item(const std::string& id) {
  BatchPutItem made;
  made.id = id;
  for (int i = 0; i < 2; ++i) {
    std::vector<float> values(8);
    for (int k = 0; k < 8; ++k) values[static_cast<std::size_t>(k)] = std::sin(static_cast<float>(id.size() * 13 + i * 8 + k));
    made.data.push_back({"embedding", EmbeddingOutput::floats(values), i});
    made.texts.push_back(id + " text " + std::to_string(i));
  }
  made.graph.entities.push_back({"Entity " + id, "concept"});
  return made;
}

class StoreShutdown : public ::testing::Test {
 protected:
  void SetUp() override {
    root = FilePersistence::configure(directory.path().string());
    events = std::tmpfile();
  }
  void TearDown() override { std::fclose(events); }

  std::unique_ptr<Database> open() { return std::make_unique<Database>(node, DatabaseConfig{}, events); }

  // What the state files hold right now, read past every cache.
  std::set<std::string> tableKeysOnDisk() const {
    auto table = FilePersistence("table-" + node.text(), spdlog::default_logger()).restore<PartitionTable>();
    return table ? table->keys() : std::set<std::string>{};
  }
  std::set<std::string> registeredOnDisk() const {
    std::set<std::string> ids;
    if (auto registry = FilePersistence("registry-" + node.text(), spdlog::default_logger()).restore<LattixRegistry>()) {
      for (const auto& [id, owners] : *registry->documentOwners) ids.insert(id);
    }
    return ids;
  }
  std::size_t graphEntitiesOnDisk() const {
    auto graph = FilePersistence("graph-" + node.text(), spdlog::default_logger()).restore<GraphStore>();
    return graph ? graph->entities().size() : 0;
  }

  kyr::testing::TemporaryDirectory directory;
  fs::path root;
  std::FILE* events = nullptr;
};

TEST_F(StoreShutdown, EveryQueuedWriteIsOnDiskWhenItReturnsAndLaterWritesAreRefused) {
  auto database = open();
  std::set<std::string> expected;
  for (int batch = 0; batch < 20; ++batch) {
    // Owners alternate so that merging leaves many separate jobs.
    const std::string owner = batch % 2 == 0 ? "even" : "odd";
    std::vector<BatchPutItem> items;
    for (int k = 0; k < 3; ++k) {
      const auto id = "doc-" + std::to_string(batch) + "-" + std::to_string(k);
      items.push_back(item(id));
      expected.insert(id);
    }
    database->enqueue(write_job::Put{std::move(items), DatabaseRequest::forOwner(owner, LaneID("lane"))});
  }
  database->enqueue(write_job::RemoveBatch{{{"doc-0-0", "even"}, {"doc-1-0", "odd"}}, LaneID("lane")});
  expected.erase("doc-0-0");
  expected.erase("doc-1-0");

  database->shutdown();

  // On disk before anything is destroyed: the debounced saves did not wait
  // for their delay.
  EXPECT_EQ(tableKeysOnDisk(), expected);
  EXPECT_EQ(registeredOnDisk(), expected);
  EXPECT_EQ(graphEntitiesOnDisk(), expected.size());

  const std::string refusal = "The document store has shut down and accepts no more writes.";
  try {
    database->enqueue(write_job::Put{{item("late")}, DatabaseRequest::forOwner("even", LaneID("lane"))});
    ADD_FAILURE() << "a put was accepted after shutdown";
  } catch (const DatabaseClosedError& error) {
    EXPECT_EQ(error.what(), refusal);
  }
  EXPECT_THROW(database->removeAll("even", DatabaseRequest::forOwner("even", LaneID("lane"))), DatabaseClosedError);
  EXPECT_THROW(database->removeGroups({}, "even", LaneID("lane")), DatabaseClosedError);
  EXPECT_THROW(database->updateDocumentAccess("doc-2-0", "even", Access::available, LaneID("lane")), DatabaseClosedError);
  EXPECT_THROW(database->linkOwnerBatch({"doc-2-0"}, DatabaseRequest::forOwner("third")), DatabaseClosedError);
  EXPECT_THROW(database->remove("doc-2-0", std::nullopt, "even", LaneID("lane")), DatabaseClosedError);
  EXPECT_THROW(database->clear(LaneID("lane")), DatabaseClosedError);
  EXPECT_THROW(database->clearAll(), DatabaseClosedError);

  // Reads go on; a second shutdown is a no-op.
  EXPECT_TRUE(database->document("doc-2-0"));
  database->shutdown();
  database.reset();

  auto reopened = open();
  reopened->waitUntilInitialized();
  EXPECT_EQ(reopened->table()->keys(), expected);
  for (const auto& id : expected) EXPECT_TRUE(reopened->document(id)) << id;
  EXPECT_FALSE(reopened->document("late"));
  EXPECT_FALSE(fs::exists(root / "documents" / DocumentFiles::shard("late") / "late"));
}

TEST_F(StoreShutdown, WritersRacingShutdownLoseNothingThatWasAccepted) {
  auto database = open();
  std::mutex lock;
  std::set<std::string> accepted;
  std::atomic<int> refused{0};
  std::atomic<int> started{0};
  std::vector<std::thread> writers;
  for (int writer = 0; writer < 4; ++writer) {
    writers.emplace_back([&, writer] {
      ++started;
      for (int n = 0;; ++n) {
        const auto id = "w" + std::to_string(writer) + "-" + std::to_string(n);
        try {
          database->enqueue(write_job::Put{{item(id)}, DatabaseRequest::forOwner("o" + std::to_string(writer))});
        } catch (const DatabaseClosedError&) {
          ++refused;
          return;
        }
        std::lock_guard guard(lock);
        accepted.insert(id);
      }
    });
  }
  while (started < 4) std::this_thread::yield();
  for (;;) {
    {
      std::lock_guard guard(lock);
      if (accepted.size() >= 40) break;
    }
    std::this_thread::yield();
  }
  database->shutdown();
  for (auto& writer : writers) writer.join();

  EXPECT_EQ(refused, 4);
  EXPECT_EQ(tableKeysOnDisk(), accepted);
  EXPECT_EQ(registeredOnDisk(), accepted);
}

TEST_F(StoreShutdown, TheDestructorShutsDownAndConcurrentCallsAllWait) {
  {
    auto database = open();
    database->enqueue(write_job::Put{{item("kept")}, DatabaseRequest::forOwner("o")});
    // Each caller returns only once the first shutdown has finished.
    std::vector<std::set<std::string>> seen(3);
    std::vector<std::thread> closers;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      closers.emplace_back([&, i] {
        database->shutdown();
        seen[i] = tableKeysOnDisk();
      });
    }
    for (auto& closer : closers) closer.join();
    for (const auto& keys : seen) EXPECT_EQ(keys, std::set<std::string>{"kept"});
  }
  {
    auto database = open();
    database->enqueue(write_job::Put{{item("also")}, DatabaseRequest::forOwner("o")});
  }
  EXPECT_EQ(registeredOnDisk(), (std::set<std::string>{"also", "kept"}));
}

}  // namespace
}  // namespace lattix
