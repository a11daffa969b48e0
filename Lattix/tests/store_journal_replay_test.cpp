#include "Kyr/testing/TemporaryDirectory.h"
#include "Lattix/store/Database.h"
#include "Lattix/store/journal/JournalFraming.h"
#include "Lattix/testing/Eventually.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <fstream>

namespace lattix {
namespace {

namespace fs = std::filesystem;
using kyr::LaneID;

const Uuid node = *Uuid::parse("BBBBBBBB-2222-3333-4444-555555555555");

BatchPutItem item(const std::string& id, std::optional<std::string> name = std::nullopt) {
  BatchPutItem made;
  made.id = id;
  made.name = std::move(name);
  for (int i = 0; i < 2; ++i) {
    std::vector<float> values(8);
    for (int k = 0; k < 8; ++k) values[static_cast<std::size_t>(k)] = std::sin(static_cast<float>(id.size() * 13 + i * 8 + k + id.back()));
    made.data.push_back({"embedding", EmbeddingOutput::floats(values), i});
    made.texts.push_back(id + " text " + std::to_string(i));
  }
  made.graph.entities.push_back({"Entity " + id, "concept"});
  return made;
}

std::shared_ptr<spdlog::logger> quietLogger() {
  return std::make_shared<spdlog::logger>("replay-test", std::make_shared<spdlog::sinks::null_sink_mt>());
}

class JournalReplay : public ::testing::Test {
 protected:
  void SetUp() override {
    root = FilePersistence::configure(directory.path().string());
    events = std::tmpfile();
  }
  void TearDown() override { std::fclose(events); }

  std::unique_ptr<Database> open(DatabaseConfig config = {}) {
    auto database = std::make_unique<Database>(node, config, events);
    database->waitUntilInitialized();
    return database;
  }

  fs::path journalFolder() const { return root / "journal"; }

  // What a process that died right after acknowledging these writes leaves:
  // journal records and nothing else.
  void leaveInJournal(const std::vector<JournalEntry>& entries) {
    WriteJournal journal(journalFolder(), quietLogger());
    journal.recover([](const WriteJournal::Record&) { return true; });
    for (const auto& entry : entries) journal.append(encodeJournalEntry(entry), WriteJournal::Durability::synced);
  }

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
  // The document ids the journal's put records name right now.
  std::set<std::string> journaledIds() const {
    std::set<std::string> ids;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(journalFolder(), error)) {
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      for (const auto& record : journal::scanSegment(bytes).records) {
        const auto entry = decodeJournalEntry(record.payload);
        if (const auto* put = std::get_if<journaled::Put>(&entry.write)) {
          for (const auto& filed : put->items) ids.insert(filed.id);
        }
      }
    }
    return ids;
  }
  std::size_t segmentCount() const { return WriteJournal(journalFolder(), quietLogger()).segmentFiles().size(); }


  kyr::testing::TemporaryDirectory directory;
  fs::path root;
  std::FILE* events = nullptr;
};

TEST_F(JournalReplay, AcknowledgedWritesLeftInTheJournalAreFiledAtStartAndReplayingAgainChangesNothing) {
  const auto lane = LaneID("lane");
  const auto request = DatabaseRequest::forOwner("owner", lane);
  leaveInJournal({
      {std::nullopt, journaled::Put{{item("doc-a1"), item("doc-a2"), item("doc-b")}, request}},
      {std::nullopt, journaled::Put{{item("doc-c", "as sent")}, request}},
      {2, journaled::Put{{item("doc-c", "enriched")}, request}},
      {std::nullopt, journaled::RemoveBatch{{{"doc-b", "owner"}}, lane}},
  });
  const auto backup = directory.path() / "journal-copy";
  fs::copy(journalFolder(), backup);

  const std::set<std::string> expected{"doc-a1", "doc-a2", "doc-c"};
  std::size_t entities = 0;
  {
    auto database = open();
    EXPECT_EQ(database->table()->keys(), expected);
    EXPECT_EQ(database->document("doc-c")->name, "enriched");
    EXPECT_FALSE(database->document("doc-b"));
    EXPECT_EQ(tableKeysOnDisk(), expected) << "replayed writes are saved before their records go";
    EXPECT_EQ(registeredOnDisk(), expected);
    EXPECT_EQ(segmentCount(), 0u);
    entities = database->graph()->entities().size();
  }

  // A crash during the first replay would leave the records in place with
  // some of their effects saved: replaying them again must agree.
  for (const auto& file : fs::directory_iterator(backup)) fs::copy(file.path(), journalFolder() / file.path().filename());
  auto database = open();
  EXPECT_EQ(database->table()->keys(), expected);
  EXPECT_EQ(registeredOnDisk(), expected);
  EXPECT_EQ(database->graph()->entities().size(), entities);
  EXPECT_EQ(database->document("doc-c")->name, "enriched");
  const auto documentsFolder = root / "documents";
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(documentsFolder)) files += entry.is_regular_file();
  EXPECT_EQ(files, expected.size() * 2) << "each document has its file and its partition file, and nothing else";
}

TEST_F(JournalReplay, AClearRunsInItsPlaceAmongTheReplayedWrites) {
  const auto first = DatabaseRequest::forOwner("owner", LaneID("first"));
  const auto second = DatabaseRequest::forOwner("owner", LaneID("second"));
  leaveInJournal({
      {std::nullopt, journaled::Put{{item("doc-old")}, first}},
      {std::nullopt, journaled::Put{{item("doc-kept")}, second}},
      {std::nullopt, journaled::Clear{LaneID("first")}},
      {std::nullopt, journaled::Put{{item("doc-new")}, first}},
  });
  auto database = open();
  EXPECT_EQ(database->table()->keys(), (std::set<std::string>{"doc-kept", "doc-new"}));
}

TEST_F(JournalReplay, ARecordIsLetGoOnlyOnceItsDocumentIsOnDisk) {
  DatabaseConfig config;
  config.checkpointInterval = std::chrono::milliseconds(5);
  auto database = open(config);
  std::set<std::string> filed;
  for (int batch = 0; batch < 10; ++batch) {
    std::vector<BatchPutItem> items;
    for (int k = 0; k < 3; ++k) {
      items.push_back(item("doc-" + std::to_string(batch) + "-" + std::to_string(k)));
      filed.insert(items.back().id);
    }
    database->enqueue(write_job::Put{std::move(items), DatabaseRequest::forOwner("owner", LaneID("lane"))});
  }
  // At every moment each acknowledged document is in the journal or in the
  // saved state (read in that order: a record goes only after its save).
  const bool released = testing::eventually([&] {
    auto known = journaledIds();
    const auto table = tableKeysOnDisk();
    const auto registry = registeredOnDisk();
    for (const auto& id : filed) {
      if (!known.contains(id)) {
        EXPECT_TRUE(table.contains(id) && registry.contains(id)) << id << " is neither journaled nor saved";
      }
    }
    return known.empty();
  });
  EXPECT_TRUE(released);
  database->shutdown();
  EXPECT_EQ(segmentCount(), 0u) << "a clean stop leaves no record to replay";
  EXPECT_EQ(tableKeysOnDisk(), filed);
}

}  // namespace
}  // namespace lattix
