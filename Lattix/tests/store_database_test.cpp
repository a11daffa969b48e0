#include "Kyr/testing/TemporaryDirectory.h"
#include "Lattix/store/Database.h"
#include "Lattix/files/DocumentFiles.h"
#include "platform/json/Base64.h"
#include "platform/plist/Plist.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace lattix {
namespace {

namespace fs = std::filesystem;
using kyr::LaneID;

const Uuid node = *Uuid::parse("11111111-2222-3333-4444-555555555555");

std::vector<float> vector(int seed) {
  std::vector<float> values(8);
  for (int i = 0; i < 8; ++i) values[static_cast<std::size_t>(i)] = std::sin(static_cast<float>(seed * 8 + i));
  return values;
}

BatchPutItem item(const std::string& id, int partitions, std::vector<std::string> entities = {}) {
  BatchPutItem made;
  made.id = id;
  for (int i = 0; i < partitions; ++i) {
    made.data.push_back({"embedding", EmbeddingOutput::floats(vector(i + static_cast<int>(id.size()) * 7)), i});
    made.texts.push_back(id + " text " + std::to_string(i));
  }
  for (auto& name : entities) made.graph.entities.push_back({std::move(name), "concept"});
  made.name = "name of " + id;
  return made;
}

DatabaseRequest request(const std::string& owner, const std::string& lane, std::optional<std::string> group = {}) {
  auto made = DatabaseRequest::forOwner(owner, LaneID(lane));
  made.requestID = "req";
  if (group) made.group = Group{*group, "Label", owner, {}, std::nullopt, std::nullopt, std::nullopt};
  return made;
}

class StoreDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    root = FilePersistence::configure(directory.path().string());
    events = std::tmpfile();
  }
  void TearDown() override { std::fclose(events); }

  std::unique_ptr<Database> open() { return std::make_unique<Database>(node, DatabaseConfig{}, events); }
  // Returns once every write queued before has run.
  static void settle(Database& database) { database.removeAll("nobody", DatabaseRequest::forOwner("nobody")); }
  std::string eventLines() {
    std::fflush(events);
    std::rewind(events);
    std::string text;
    char buffer[4096];
    while (auto n = std::fread(buffer, 1, sizeof buffer, events)) text.append(buffer, n);
    return text;
  }

  kyr::testing::TemporaryDirectory directory;
  fs::path root;
  std::FILE* events = nullptr;
};

TEST_F(StoreDatabase, AStoreFilledStoppedAndReopenedIsTheSame) {
  std::string registryBytes;
  std::set<std::string> tableKeys;
  std::size_t entities = 0;
  {
    auto database = open();
    database->enqueue(write_job::Put{{item("doc-a", 4, {"Alpha", "Beta"}), item("dir/doc-b", 3, {"Alpha"})},
                                     request("Owner", "lane", "g1")});
    database->enqueue(write_job::Put{{item("doc-c", 2)}, request("other", "lane2")});
    settle(*database);

    const auto document = database->document("dir/doc-b");
    ASSERT_TRUE(document);
    EXPECT_EQ(document->ownerId, "Owner");
    EXPECT_EQ(document->laneId, LaneID("lane"));
    EXPECT_TRUE(fs::exists(root / "documents" / DocumentFiles::shard("dir/doc-b") / "dir/doc-b-parts"));
    const auto groups = database->groups("Owner", LaneID("lane"), false);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups.front().documents.size(), 2u);
    EXPECT_EQ(database->stats(LaneID("lane")).documents, 2);
    EXPECT_EQ(database->stats(LaneID::unscoped()).documents, 3);

    const auto partition = Database::computeNumericHash(vector(1 + 9 * 7), std::string("dir/doc-b"), 1);
    const auto data = database->partitionData("dir/doc-b", partition);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->data, "dir/doc-b text 1");
    EXPECT_EQ(data->ownerId, "owner");

    registryBytes = platform::plist::encode(*database->registry());
    tableKeys = database->table()->keys();
    entities = database->graph()->entities().size();
  }
  EXPECT_EQ(tableKeys, (std::set<std::string>{"dir/doc-b", "doc-a", "doc-c"}));
  EXPECT_EQ(entities, 2u);

  auto reopened = open();
  reopened->waitUntilInitialized();
  EXPECT_EQ(platform::plist::encode(*reopened->registry()), registryBytes);
  EXPECT_EQ(reopened->table()->keys(), tableKeys);
  EXPECT_EQ(reopened->graph()->entities().size(), entities);
  EXPECT_TRUE(reopened->document("doc-a"));
  EXPECT_NE(eventLines().find("\"event\":\"Table Restored\""), std::string::npos);
}

TEST_F(StoreDatabase, PutFiltersLanesGroupsSequencesAndUnsafeIds) {
  auto database = open();
  database->enqueue(write_job::Put{{item("in-b", 1)}, request("o", "b")});
  database->enqueue(write_job::Put{{item("g-doc", 1)}, request("o", "a", "owned")});
  settle(*database);

  // Lane filter: the document of lane b stays out of lane a's batch.
  database->enqueue(write_job::Put{{item("in-b", 1), item("new-a", 1)}, request("o", "a")});
  // Group of another owner: the whole batch is refused.
  database->enqueue(write_job::Put{{item("stolen", 1)}, request("p", "a", "owned")});
  // Sequences: 5 is overtaken by 7 in the same batch, 6 later is too old.
  auto five = item("seq", 1);
  five.sequence = 5;
  auto seven = item("seq", 2);
  seven.sequence = 7;
  database->enqueue(write_job::Put{{five, seven}, request("q", "")});
  auto six = item("seq", 3);
  six.sequence = 6;
  database->enqueue(write_job::Put{{six}, request("q", "")});
  // Unsafe ids never reach the disk.
  database->enqueue(write_job::Put{{item("../escape", 1), item("/abs", 1)}, request("q", "")});
  settle(*database);

  const auto registry = *database->registry();
  EXPECT_EQ(registry.documentLanes->at("in-b"), LaneID("b"));
  EXPECT_TRUE(registry.documentOwners->contains("new-a"));
  EXPECT_FALSE(registry.documentOwners->contains("stolen"));
  EXPECT_FALSE(registry.documentOwners->contains("../escape"));
  EXPECT_FALSE(fs::exists(root / "escape"));
  EXPECT_EQ(database->table()->index("seq")->slots().size(), 2u);
  const auto lines = eventLines();
  EXPECT_NE(lines.find("Put Batch: dropped in-b \u2014 it belongs to lane b, not a"), std::string::npos) << lines;
  EXPECT_NE(lines.find("Put Batch: dropped 1 doc(s) \u2014 group owned belongs to another owner or lane"), std::string::npos);
  EXPECT_NE(lines.find("Skipped an older filing of seq"), std::string::npos);
}

TEST_F(StoreDatabase, Base64EmbeddingsAreFiledAndReplacedDocumentsRemoved) {
  auto database = open();
  database->enqueue(write_job::Put{{item("old", 1)}, request("o", "")});
  settle(*database);  // a put merged with this one would not remove it
  auto fresh = item("fresh", 0);
  const auto floats = vector(3);
  std::vector<std::byte> bytes;
  for (float value : floats) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::byte>((bits >> shift) & 0xffu));
  }
  fresh.data.push_back({"embedding", EmbeddingOutput::base64(platform::json::encodeBase64(bytes)), 0});
  fresh.texts.push_back("fresh text");
  fresh.update = DatabaseUpdate{"old", DatabaseUpdate::Operation::remove};
  auto also = item("fresh-2", 1);
  also.update = fresh.update;
  database->enqueue(write_job::Put{{fresh, also}, request("o", "")});
  settle(*database);

  const auto table = *database->table();
  ASSERT_TRUE(table.index("fresh"));
  EXPECT_FALSE(table.keys().contains("old"));
  EXPECT_FALSE(database->document("old"));
  EXPECT_FALSE(fs::exists(root / "documents" / DocumentFiles::shard("old") / "old"));
  const auto lines = eventLines();
  EXPECT_EQ(lines.find("Fully removing document: old"), lines.rfind("Fully removing document: old"));
}

TEST_F(StoreDatabase, RemovalUnlinksThenErases) {
  auto database = open();
  database->enqueue(write_job::Put{{item("shared", 2)}, request("first", "")});
  settle(*database);
  database->linkOwnerBatch({"shared"}, request("second", ""));

  database->remove("shared", std::nullopt, "first", LaneID::unscoped());
  EXPECT_TRUE(database->table()->keys().contains("shared"));
  database->remove("shared", std::nullopt, "first", LaneID::unscoped());  // refused: no longer held
  database->remove("shared", std::nullopt, "second", LaneID::unscoped());
  EXPECT_FALSE(database->table()->keys().contains("shared"));
  EXPECT_FALSE(fs::exists(root / "documents" / DocumentFiles::shard("shared") / "shared-parts"));
  const auto lines = eventLines();
  EXPECT_NE(lines.find("Unlinking document: shared"), std::string::npos);
  EXPECT_NE(lines.find("Owner first does not own document shared \u2014 removal rejected"), std::string::npos);
  EXPECT_NE(lines.find("Fully removing document: shared"), std::string::npos);

  // An owner's removal counts what it held and erases what nobody else holds.
  database->enqueue(write_job::Put{{item("a1", 1), item("a2", 1), item("a3", 1)}, request("owner", "lane")});
  settle(*database);
  database->linkOwnerBatch({"a1"}, request("keeper", "lane"));
  EXPECT_EQ(database->removeAll("owner", request("owner", "lane")), 3);
  EXPECT_EQ(database->table()->keys(), (std::set<std::string>{"a1"}));
}

TEST_F(StoreDatabase, ClearingALaneAndTheNode) {
  auto database = open();
  database->enqueue(write_job::Put{{item("x", 1, {"Gamma"})}, request("o", "x")});
  database->enqueue(write_job::Put{{item("y", 1, {"Delta"})}, request("o", "y")});
  const auto lane = database->clear(LaneID("x"));  // waits for the queue
  EXPECT_EQ(lane, (Database::ClearResult{1, 1}));
  EXPECT_EQ(database->clear(LaneID("empty")), (Database::ClearResult{0, 0}));
  EXPECT_FALSE(database->document("x"));

  EXPECT_EQ(database->clearAll(), (Database::ClearResult{1, 1}));
  EXPECT_EQ(database->clearAll(), (Database::ClearResult{0, 0}));
  EXPECT_FALSE(fs::exists(root / "documents" / DocumentFiles::shard("y") / "y"));
  EXPECT_FALSE(fs::exists(root / "documents" / DocumentFiles::shard("y") / "y-parts"));
}

TEST_F(StoreDatabase, AnUnreadableRegistryLeavesTheTableAlone) {
  {
    auto database = open();
    database->enqueue(write_job::Put{{item("kept", 2)}, request("o", "")});
    settle(*database);
  }
  kyr::testing::writeFile(root / ("registry-" + node.text()), "not a property list");
  auto reopened = open();
  reopened->waitUntilInitialized();
  EXPECT_TRUE(reopened->table()->keys().contains("kept"));
  bool setAside = false;
  for (const auto& entry : fs::directory_iterator(root)) {
    setAside |= entry.path().filename().string().starts_with("registry-" + node.text() + ".corrupt-");
  }
  EXPECT_TRUE(setAside);
}

}  // namespace
}  // namespace lattix
