#include "Lattix/state/RegistryMutator.h"

#include "Kyr/testing/TemporaryDirectory.h"
#include "Lattix/testing/StateFileWrites.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>
#include <thread>

namespace lattix {
namespace {

using kyr::LaneID;
using Items = std::vector<RegistryMutator::RegisterItem>;

Group group(const std::string& id, const std::string& owner = "ann") {
  return Group{id, "Label " + id, owner, {}, std::nullopt, std::nullopt, std::nullopt};
}

RegistryMutator::RegisterItem filing(const std::string& id, std::optional<Group> into = std::nullopt,
                                     const std::string& owner = "ann") {
  Document document;
  document.id = id;
  return {document, std::move(into), owner};
}

class RegistryMutatorTest : public ::testing::Test {
 protected:
  void SetUp() override { FilePersistence::configure(directory.path().string()); }
  ~RegistryMutatorTest() override { std::fclose(events); }

  std::unique_ptr<RegistryMutator> makeMutator(std::chrono::milliseconds delay = std::chrono::seconds(30)) {
    auto base = std::make_shared<spdlog::logger>("registry", std::make_shared<spdlog::sinks::ostream_sink_mt>(log));
    return std::make_unique<RegistryMutator>(node, LattixLogger(base, events), delay);
  }

  std::optional<LattixRegistry> onDisk() const {
    return FilePersistence("registry-" + node.text(), nullptr).restore<LattixRegistry>();
  }

  std::optional<LattixRegistry> waitForDisk(const std::function<bool(const LattixRegistry&)>& ready) const {
    for (int i = 0; i < 300; ++i) {
      if (auto registry = onDisk(); registry && ready(*registry)) return registry;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return onDisk();
  }

  static std::vector<std::string> documentsOf(const LattixRegistry& registry, const std::string& owner) {
    const auto it = registry.ownersDocuments->find(LattixRegistry::Owner{owner});
    return it == registry.ownersDocuments->end() ? std::vector<std::string>{} : it->second;
  }

  kyr::testing::TemporaryDirectory directory;
  Uuid node = *Uuid::parse("2a7c3e1f-9b8d-4c6e-8f1a-0b2c3d4e5f60");
  std::ostringstream log;
  std::FILE* events = std::tmpfile();
};

TEST_F(RegistryMutatorTest, FilingKeepsTheFirstLaneAndIsSavedAfterTheDebounce) {
  auto mutator = makeMutator(std::chrono::milliseconds(100));
  EXPECT_TRUE(mutator->registerBatch({filing("d1")}, LaneID("notes")).empty());
  EXPECT_EQ(mutator->registerBatch({filing("d1", std::nullopt, "bob"), filing("d2")}, LaneID("mail")),
            std::vector<std::string>{"d1"});
  EXPECT_EQ(mutator->snapshot()->documentLanes->at("d1"), LaneID("notes"));
  EXPECT_TRUE(mutator->registerBatch({filing("d1", std::nullopt, "bob")}, LaneID::unscoped()).empty());
  EXPECT_EQ(documentsOf(*mutator->snapshot(), "bob"), std::vector<std::string>{"d1"});
  EXPECT_EQ(mutator->mutationVersion(), 3u);

  const auto saved = waitForDisk([](const LattixRegistry& r) { return r.documentOwners->contains("d2"); });
  ASSERT_TRUE(saved);
  EXPECT_EQ(documentsOf(*saved, "bob"), std::vector<std::string>{"d1"});
}

TEST_F(RegistryMutatorTest, BurstOfFilingsGivesExactlyOneDebouncedSave) {
  testing::StateFileWrites writes(directory.path());
  const auto key = "registry-" + node.text();
  const auto delay = std::chrono::seconds(1);
  auto mutator = makeMutator(delay);
  for (int i = 0; i < 10; ++i) mutator->registerBatch({filing("d" + std::to_string(i))}, LaneID("notes"));
  ASSERT_EQ(writes.count(key), 0) << "the burst outlasted the debounce";
  for (int i = 0; i < 1000 && writes.count(key) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Any further save armed during the burst would have fired by now.
  std::this_thread::sleep_for(delay + std::chrono::milliseconds(500));
  EXPECT_EQ(writes.count(key), 1);
  ASSERT_TRUE(onDisk());
  EXPECT_EQ(documentsOf(*onDisk(), "ann").size(), 10u);
}

TEST_F(RegistryMutatorTest, EmptyLinkBatchLoadsNothing) {
  auto mutator = makeMutator();
  EXPECT_TRUE(mutator->linkOwnerBatch({}, LaneID("notes")).empty());
  EXPECT_FALSE(mutator->snapshot());
  EXPECT_EQ(mutator->mutationVersion(), 0u);
  mutator->registerBatch({filing("d1")}, LaneID("notes"));
  EXPECT_EQ(mutator->linkOwnerBatch({{"d1", std::nullopt, "bob"}, {"d1", std::nullopt, "cy"}}, LaneID("mail")),
            (std::vector<std::string>{"d1", "d1"}));
}

TEST_F(RegistryMutatorTest, RemovalsCheckOwnerAndLaneAndWriteAtOnce) {
  auto mutator = makeMutator();
  mutator->registerBatch({filing("d1"), filing("d2")}, LaneID("notes"));
  mutator->registerBatch({filing("d3")}, LaneID("mail"));
  mutator->linkOwnerBatch({{"d2", std::nullopt, "bob"}}, LaneID("notes"));
  const auto version = mutator->mutationVersion();

  EXPECT_EQ(mutator->remove("d1", std::nullopt, "bob", LaneID("notes")), RegistryMutator::Removal{});
  EXPECT_EQ(mutator->remove("d1", std::nullopt, "ann", LaneID("mail")), RegistryMutator::Removal{});
  EXPECT_EQ(mutator->mutationVersion(), version);
  EXPECT_FALSE(onDisk());  // refusals store and save nothing

  // ann leaves the notes lane: d2 is still bob's, d3 is in another lane.
  const auto removal = mutator->removeAll("ann", LaneID("notes"));
  EXPECT_EQ(removal.allOwned, (std::vector<std::string>{"d1", "d2"}));
  EXPECT_EQ(removal.fullyRemoved, std::vector<std::string>{"d1"});
  EXPECT_EQ(documentsOf(*mutator->snapshot(), "ann"), std::vector<std::string>{"d3"});
  EXPECT_TRUE(waitForDisk([](const LattixRegistry& r) { return !r.documentOwners->contains("d1"); }));

  EXPECT_EQ(mutator->removeBatch({{"d3", "bob"}, {"d2", "bob"}}, LaneID("notes")), std::vector<std::string>{"d2"});
  EXPECT_TRUE(mutator->removeLane(LaneID::unscoped()).empty());
  EXPECT_EQ(mutator->removeLane(LaneID("mail")), std::vector<std::string>{"d3"});
  EXPECT_TRUE(mutator->snapshot()->documentOwners->empty());
  EXPECT_TRUE(mutator->snapshot()->ownersDocuments->empty());
}

TEST_F(RegistryMutatorTest, GroupAccessCarriesToItsDocuments) {
  auto mutator = makeMutator();
  mutator->registerBatch({filing("d1", group("g")), filing("d2", group("g"))}, LaneID("notes"));
  EXPECT_FALSE(mutator->updateGroupAccess("g", "bob", Access::available, LaneID("notes")));
  EXPECT_FALSE(mutator->updateGroupAccess("g", "ann", Access::available, LaneID("mail")));
  EXPECT_TRUE(mutator->updateGroupAccess("g", "ann", Access::available, LaneID("notes")));
  auto registry = *mutator->snapshot();
  EXPECT_EQ(*registry.availableDocumentIds, (std::set<std::string>{"d1", "d2"}));
  EXPECT_TRUE(registry.availableGroupIds->contains("g"));
  EXPECT_TRUE(mutator->updateGroupAccess("g", "ann", Access::restricted, LaneID::unscoped()));
  registry = *mutator->snapshot();
  EXPECT_TRUE(registry.availableDocumentIds->empty());
  EXPECT_TRUE(registry.availableGroupIds->empty());
  EXPECT_TRUE(mutator->updateDocumentAccess("d1", "ann", Access::available, LaneID("notes")));
  EXPECT_FALSE(mutator->updateDocumentAccess("d1", "bob", Access::available, LaneID("notes")));
}

TEST_F(RegistryMutatorTest, UpdateGroupCreatesMovesAndRefusesForeignGroups) {
  auto mutator = makeMutator();
  mutator->registerBatch({filing("d1", group("m")), filing("d2", group("m"))}, LaneID("notes"));
  mutator->registerBatch({filing("b1", group("theirs", "bob"), "bob")}, LaneID("notes"));

  EXPECT_TRUE(mutator->updateGroup(group("c"), "d1", "ann", LaneID("notes")));
  auto registry = *mutator->snapshot();
  EXPECT_EQ(registry.groupOwners->at("c"), LattixRegistry::Owner{"ann"});
  EXPECT_EQ(registry.groupAccess->at("c"), Access::restricted);
  EXPECT_EQ(registry.groupLanes->at("c"), LaneID("notes"));
  std::vector<std::string> order;
  for (const auto& record : registry.ownersGroups->at(LattixRegistry::Owner{"ann"})) order.push_back(record.id);
  EXPECT_EQ(order, (std::vector<std::string>{"c", "m"}));
  EXPECT_EQ(registry.groups->at("m"), std::vector<std::string>{"d2"});
  EXPECT_EQ(registry.documentGroups->at("d1"), std::set<std::string>{"c"});

  // Moving d2 too empties m, whose record goes.
  EXPECT_TRUE(mutator->updateGroup(group("c"), "d2", "ann", LaneID("notes")));
  registry = *mutator->snapshot();
  EXPECT_FALSE(registry.groupOwners->contains("m"));
  EXPECT_EQ(registry.groups->at("c"), (std::vector<std::string>{"d1", "d2"}));
  // Filing d1 again into its group moves it to the end.
  EXPECT_TRUE(mutator->updateGroup(group("c"), "d1", "ann", LaneID("notes")));
  EXPECT_EQ(mutator->snapshot()->groups->at("c"), (std::vector<std::string>{"d2", "d1"}));

  const auto created = log.str();
  EXPECT_EQ(created.find("New group detected, creating records."),
            created.rfind("New group detected, creating records."));  // once

  const auto version = mutator->mutationVersion();
  EXPECT_FALSE(mutator->updateGroup(group("theirs"), "d1", "ann", LaneID("notes")));
  EXPECT_FALSE(mutator->updateGroup(group("x"), "b1", "ann", LaneID("notes")));
  EXPECT_EQ(mutator->mutationVersion(), version);
  EXPECT_EQ(mutator->snapshot()->groups->at("theirs"), std::vector<std::string>{"b1"});
}

TEST_F(RegistryMutatorTest, GroupEditsAndRemovals) {
  auto mutator = makeMutator();
  mutator->registerBatch({filing("d1", group("g")), filing("d2", group("h"))}, LaneID("notes"));
  EXPECT_TRUE(mutator->renameGroup("g", "ann", "Renamed", LaneID("notes")));
  EXPECT_TRUE(mutator->updateGroupMetadata("g", "ann", {"about", {"t"}}, LaneID("notes")));
  const auto& record = mutator->snapshot()->ownersGroups->at(LattixRegistry::Owner{"ann"}).front();
  EXPECT_EQ(record.label, "Renamed");
  EXPECT_EQ(record.metadata->description, "about");
  EXPECT_FALSE(mutator->renameGroup("g", "bob", "x", LaneID("notes")));

  // A group the owner holds whose record is missing from the owner's list.
  auto broken = *mutator->snapshot();
  broken.ownersGroups.mutable_().clear();
  mutator->seed(broken);
  const auto version = mutator->mutationVersion();
  EXPECT_FALSE(mutator->renameGroup("g", "ann", "y", LaneID("notes")));
  EXPECT_EQ(mutator->mutationVersion(), version);

  const auto removal = mutator->removeGroups({"g", "g", "h", "nope"}, "ann", LaneID("notes"));
  EXPECT_EQ(removal.groups, (std::vector<std::string>{"g", "h"}));
  EXPECT_TRUE(mutator->removeGroups({}, "ann", LaneID("notes")).groups.empty());
}

TEST_F(RegistryMutatorTest, ClearAllAndShutdownWaitForTheirWrite) {
  {
    auto mutator = makeMutator();
    mutator->registerBatch({filing("d1")}, LaneID("notes"));
    mutator->flushForShutdown();
  }
  ASSERT_TRUE(onDisk());
  EXPECT_TRUE(onDisk()->documentOwners->contains("d1"));
  auto restarted = makeMutator();
  EXPECT_EQ(restarted->remove("d1", std::nullopt, "ann", LaneID("notes")), (RegistryMutator::Removal{true, true}));
  restarted->registerBatch({filing("d2")}, LaneID("notes"));
  restarted->clearAll();
  EXPECT_TRUE(onDisk()->documentOwners->empty());
}

}  // namespace
}  // namespace lattix
