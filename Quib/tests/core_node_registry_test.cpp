#include "Quib/core/FilePersistence.h"
#include "Quib/core/RegistryMutator.h"
#include "Quib/testing/CoreHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace quib {
namespace {

using ::testing::HasSubstr;
using tunk::registration::LattixNode;
using Clock = std::chrono::system_clock;

LattixNode node(platform::ids::Uuid id, std::optional<std::string> app = std::nullopt, std::int64_t grpcPort = 7000,
                Clock::time_point seen = Clock::now()) {
  return {id, "127.0.0.1", grpcPort, 7001, seen, true, std::move(app)};
}

std::vector<platform::ids::Uuid> ids(const std::vector<LattixNode>& nodes) {
  std::vector<platform::ids::Uuid> found;
  for (const auto& n : nodes) found.push_back(n.lattixId);
  std::sort(found.begin(), found.end());
  return found;
}

TEST(NodeRegistry, RegistrationsReplaceRestartsAndRefuseAnotherApp) {
  quib::testing::CoreHome home;
  RegistryMutator registry(home.logger());
  const auto a = platform::ids::Uuid::random(), restarted = platform::ids::Uuid::random(),
             beside = platform::ids::Uuid::random();

  setenv("LATTIX_HOST_OVERRIDE", "10.0.0.9", 1);
  registry.registerNode(node(a, "notes"));
  EXPECT_EQ(registry.registeredNode(a)->host, "10.0.0.9");
  setenv("LATTIX_HOST_OVERRIDE", "", 1);
  registry.registerNode(node(a, "notes", 7000));
  EXPECT_EQ(registry.registeredNode(a)->host, "127.0.0.1");
  unsetenv("LATTIX_HOST_OVERRIDE");

  registry.registerNode(node(restarted, "notes"));  // same app, host and port under a new id
  EXPECT_EQ(registry.registeredNode(a), std::nullopt);
  registry.registerNode(node(beside, "notes", 7100));
  EXPECT_EQ(ids(registry.allNodes(NodeScope::all())).size(), 2u);

  registry.registerNode(node(restarted, std::nullopt, 7200));
  EXPECT_EQ(registry.registeredNode(restarted)->grpcPort, 7000) << "the app of a known id cannot change";
  EXPECT_THAT(home.eventLines(), HasSubstr("Ignored registration of Lattix " + restarted.text() +
                                           " for no app — it is registered for notes"));
  EXPECT_THAT(home.eventLines(), HasSubstr(R"("event":"Lattix Registry")"));
}

TEST(NodeRegistry, ListsNodesByLivenessAvailabilityAndScope) {
  quib::testing::CoreHome home;
  RegistryMutator registry(home.logger());
  const auto fresh = platform::ids::Uuid::random(), quiet = platform::ids::Uuid::random(),
             gone = platform::ids::Uuid::random(), stack = platform::ids::Uuid::random();
  registry.registerNode(node(fresh, "notes", 1));
  registry.registerNode(node(quiet, "notes", 2, Clock::now() - std::chrono::seconds(61)));
  registry.registerNode(node(gone, "notes", 3, Clock::now() - std::chrono::seconds(301)));
  registry.registerNode(node(stack, "kyr", 4));
  const auto notes = NodeScope::app(*kyr::KyrApp::fromRawValue("notes"));
  const auto mail = NodeScope::app(*kyr::KyrApp::fromRawValue("mail"));

  EXPECT_EQ(ids(registry.activeNodes(notes)), ids({node(fresh), node(stack)}));
  EXPECT_EQ(ids(registry.activeNodes(mail)), ids({node(stack)}));
  registry.updateNodeAvailability(stack, false);
  EXPECT_EQ(ids(registry.availableForStorage(notes)), ids({node(fresh)}));
  EXPECT_EQ(ids(registry.allNodes(notes)), ids({node(fresh), node(quiet), node(stack)}));
  EXPECT_EQ(registry.registeredNode(gone), std::nullopt) << "dropped once unseen for 300 s";

  registry.heartbeatNode(quiet);
  EXPECT_EQ(ids(registry.activeNodes(notes)).size(), 3u);

  const auto scoped = registry.activeNodes(notes);
  EXPECT_EQ(ids(registry.lattixNodesForOwner("", scoped)), ids(scoped));
  registry.recordOwnerLattix("alice", gone);
  EXPECT_EQ(ids(registry.lattixNodesForOwner("alice", scoped)), ids(scoped)) << "no recorded node in scope";
  registry.recordOwnerLattix("alice", fresh);
  EXPECT_EQ(ids(registry.lattixNodesForOwner("alice", scoped)), ids({node(fresh)}));
}

TEST(NodeRegistry, OwnerRegistrySavesOnceAfterABurstAndSurvivesARestart) {
  quib::testing::CoreHome home;
  const auto file = home.data() / "registry";
  {
    RegistryMutator registry(home.logger(), std::chrono::milliseconds(150));
    for (int i = 0; i < 3; ++i) registry.updateRegistry([](QuibRegistry& r) { r.addEarnings({{"doc", 1.0}}); });
    EXPECT_FALSE(std::filesystem::exists(file)) << "the save waits for the debounce";
    for (int waited = 0; waited < 100 && !std::filesystem::exists(file); ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(std::filesystem::exists(file));
    registry.updateRegistry([](QuibRegistry& r) { r.addEarnings({{"doc", 1.0}}); });
    registry.flushForShutdown();
  }
  RegistryMutator restarted(home.logger());
  EXPECT_EQ(restarted.currentRegistry(), std::nullopt);
  double earned = 0;
  restarted.updateRegistry([&](QuibRegistry& r) { earned = r.documentStats.at("doc").totalEarned; });
  EXPECT_EQ(earned, 4.0);
}

}  // namespace
}  // namespace quib
