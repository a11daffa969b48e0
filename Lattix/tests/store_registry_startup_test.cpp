#include "Kyr/testing/TemporaryDirectory.h"
#include "Lattix/files/DocumentFiles.h"
#include "Lattix/registry/GroupListings.h"
#include "Lattix/registry/RegistryStartup.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>

namespace lattix {
namespace {

namespace fs = std::filesystem;
using kyr::LaneID;
using Owner = LattixRegistry::Owner;

Group group(std::string id, std::optional<Access> access = std::nullopt) {
  return Group{std::move(id), "label", "", {}, access, std::nullopt, std::nullopt};
}

Document document(const std::string& id) {
  return Document{id, "file:///" + id, "o", "name of " + id, std::chrono::system_clock::now(), LaneID("a")};
}

std::vector<std::string> ids(const std::vector<Group>& groups) {
  std::vector<std::string> listed;
  for (const auto& g : groups) listed.push_back(g.id);
  return listed;
}

TEST(StoreGroupListings, ListsByOwnerLaneAndAccess) {
  const DocumentLookup lookup = [](const std::string& id) -> std::optional<Document> {
    if (id == "gone") return std::nullopt;
    return document(id);
  };
  LattixRegistry empty;
  EXPECT_TRUE(GroupListings::groups(empty, "o", LaneID("a"), true, {}, lookup).empty());
  EXPECT_TRUE(GroupListings::availableGroups(empty, LaneID("a"), {}, lookup).empty());
  EXPECT_TRUE(GroupListings::groupEntries(empty, "o", LaneID("a"), {}).empty());
  EXPECT_TRUE(GroupListings::availableGroupEntries(empty, LaneID("a"), {}).empty());

  LattixRegistry registry;
  registry.applyRegister("d1", "o", group("own"), LaneID("a"));
  registry.applyRegister("gone", "o", group("own"), LaneID("a"));
  registry.applyRegister("d2", "o", group("open", Access::available), LaneID("b"));
  registry.applyRegister("d3", "o", group("pub"), LaneID("public"));
  // A record naming another owner, and an owned record without an owner entry.
  registry.ownersGroups.mutable_()[Owner{"o"}].push_back(Group{"zforeign", "x", "p", {}, {}, {}, {}});
  registry.ownersGroups.mutable_()[Owner{"o"}].push_back(Group{"zorphan", "x", "o", {}, {}, {}, {}});
  registry.laneGroups.mutable_()[LaneID("a")].insert("zorphan");

  EXPECT_EQ(ids(GroupListings::groups(registry, "o", LaneID("a"), true, {}, lookup)),
            (std::vector<std::string>{"open", "own"}));
  EXPECT_EQ(ids(GroupListings::groups(registry, "o", LaneID("a"), false, {}, lookup)),
            (std::vector<std::string>{"own"}));
  EXPECT_EQ(ids(GroupListings::groupEntries(registry, "o", LaneID("a"), {})),
            (std::vector<std::string>{"open", "own", "zorphan"}));
  EXPECT_EQ(ids(GroupListings::groups(registry, "o", LaneID::unscoped(), false, {}, lookup)),
            (std::vector<std::string>{"open", "own", "pub"}));
  EXPECT_EQ(ids(GroupListings::groups(registry, "o", LaneID("public"), false, {}, lookup)),
            (std::vector<std::string>{"pub"}));
  EXPECT_EQ(ids(GroupListings::availableGroups(registry, LaneID("c"), {}, lookup)), (std::vector<std::string>{"open"}));
  EXPECT_EQ(ids(GroupListings::availableGroupEntries(registry, LaneID("public"), {})),
            (std::vector<std::string>{"open"}));

  const auto built = GroupListings::buildGroup(registry.ownersGroups->at(Owner{"o"})[1], registry, lookup);
  ASSERT_TRUE(built);
  EXPECT_EQ(built->id, "own");
  ASSERT_EQ(built->documents.size(), 1u);  // "gone" cannot be read
  EXPECT_EQ(built->totalEarnings, 0.0);
  EXPECT_EQ(built->access, Access::restricted);
  EXPECT_FALSE(GroupListings::buildGroup(Group{"nobody", "x", "o", {}, {}, {}, {}}, registry, lookup));
}

class StoreRegistryStartup : public ::testing::Test {
 protected:
  void SetUp() override {
    auto base = std::make_shared<spdlog::logger>("lattix-logger", std::make_shared<spdlog::sinks::ostream_sink_mt>(lines));
    base->set_level(spdlog::level::debug);
    base->set_pattern("%v");
    events = std::tmpfile();
    logger.emplace(base, events);
    root = FilePersistence::configure(directory.path().string());
  }
  void TearDown() override { std::fclose(events); }

  StateFile<LattixRegistry> registryFile() { return StateFile<LattixRegistry>(FilePersistence("registry-X", logger->base())); }
  void writeDocument(const std::string& id) { FilePersistence(*DocumentFiles::documentKey(id), logger->base()).write(document(id)); }
  std::string log() const { return lines.str(); }

  kyr::testing::TemporaryDirectory directory;
  std::ostringstream lines;
  std::FILE* events = nullptr;
  std::optional<LattixLogger> logger;
  fs::path root;
};

TEST_F(StoreRegistryStartup, WithoutAFileStartsEmpty) {
  const auto result = RegistryStartup::run(root, registryFile(), *logger);
  EXPECT_TRUE(result.registry.documentOwners->empty());
  EXPECT_TRUE(result.precached.empty());
  EXPECT_NE(log().find("\u269C\uFE0F Database Registry initialized \u2014 0 document(s) pre-cached"), std::string::npos);
  EXPECT_FALSE(fs::exists(root / "registry-X"));
}

TEST_F(StoreRegistryStartup, DropsMissingDocumentsAndStaleGroupsKeepsUnreadableOnes) {
  LattixRegistry registry;
  registry.applyRegister("kept", "o", group("g"), LaneID("a"));
  registry.applyRegister("lost", "o", group("g"), LaneID("a"));
  registry.applyRegister("damaged", "o", std::nullopt, LaneID("a"));
  registry.ownersGroups.mutable_()[Owner{"o"}].push_back(group("stale"));
  registry.ownersGroups.mutable_()[Owner{"p"}].push_back(group("stale2"));
  ASSERT_TRUE(registryFile().write(registry));
  writeDocument("kept");
  fs::create_directories(root / "documents" / DocumentFiles::shard("damaged"));
  kyr::testing::writeFile(root / "documents" / DocumentFiles::shard("damaged") / "damaged", "garbage");

  const auto result = RegistryStartup::run(root, registryFile(), *logger);
  EXPECT_TRUE(result.registry.documentOwners->contains("kept"));
  EXPECT_TRUE(result.registry.documentOwners->contains("damaged"));
  EXPECT_FALSE(result.registry.documentOwners->contains("lost"));
  EXPECT_EQ(result.precached.size(), 1u);
  EXPECT_EQ(result.registry.ownersGroups->at(Owner{"o"}).size(), 1u);
  EXPECT_TRUE(result.registry.ownersGroups->at(Owner{"p"}).empty());
  EXPECT_NE(log().find("\u26A0\uFE0F Removed 1 orphaned document(s)"), std::string::npos) << log();
  EXPECT_NE(log().find("\u26A0\uFE0F Removed 2 stale group reference(s) from ownersGroups"), std::string::npos);

  const auto written = registryFile().restore();
  ASSERT_TRUE(written);
  EXPECT_FALSE(written->documentOwners->contains("lost"));
}

TEST_F(StoreRegistryStartup, AnUnfinishedShardMoveDropsNothing) {
  LattixRegistry registry;
  for (const auto* id : {"x1", "x2", "x3", "here"}) registry.applyRegister(id, "o", std::nullopt, LaneID("a"));
  ASSERT_TRUE(registryFile().write(registry));
  writeDocument("here");
  // A file that cannot reach its shard: the shard's place is taken by a file.
  fs::create_directories(root / "documents-flat");
  kyr::testing::writeFile(root / "documents-flat" / "x1", "doc");
  kyr::testing::writeFile(root / "documents" / DocumentFiles::shard("x1"), "blocking file");

  const auto result = RegistryStartup::run(root, registryFile(), *logger);
  EXPECT_EQ(result.registry.documentOwners->size(), 4u);
  EXPECT_EQ(result.precached.size(), 1u);
  EXPECT_NE(log().find("\u26A0\uFE0F 3 document file(s) not in their shards yet; none dropped"), std::string::npos);
  EXPECT_TRUE(fs::exists(root / "documents-flat" / "x1"));
}

}  // namespace
}  // namespace lattix
