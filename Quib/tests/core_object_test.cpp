#include "Kyr/testing/TemporaryDirectory.h"
#include "Quib/core/QuibCore.h"
#include "Quib/testing/CoreHome.h"
#include "platform/plist/Plist.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quib {
namespace {

using kyr::testing::readFile;
using ::testing::HasSubstr;
using ::testing::Not;

kyr::StackMode sharedStack() {
  return kyr::StackMode::multiApp(std::make_shared<kyr::StackKeyring>(
      kyr::StackKeyring::Secrets{{kyr::StackIdentity::stack(), std::string(64, 's')}}));
}

TEST(ServiceCore, KeepsItsNodeIdAcrossRestarts) {
  quib::testing::CoreHome home;
  platform::ids::Uuid first;
  {
    QuibCore core(kyr::StackMode::open(), nullptr, {.logger = home.logger()});
    first = core.nodeId();
    EXPECT_THAT(home.logLines(), HasSubstr("NodeIdentity: generated node-id " + first.text()));
    EXPECT_EQ(core.registryMutator().currentRegistry(), std::nullopt) << "the registry is read on first use only";
    EXPECT_FALSE(std::filesystem::exists(home.data() / "registry"));
  }
  QuibCore again(kyr::StackMode::open(), nullptr, {.logger = home.logger()});
  EXPECT_EQ(again.nodeId(), first);
  EXPECT_EQ(readFile(home.data() / "node-id"), first.text());
}

TEST(ServiceCore, LooksDocumentsUpOnlyInsideTheDocumentsFolder) {
  quib::testing::CoreHome home;
  QuibCore core(kyr::StackMode::open(), nullptr, {.logger = home.logger()});
  Document stored{"d1", "file:///docs/d1", "owner", std::chrono::system_clock::time_point(std::chrono::seconds(5))};
  std::filesystem::create_directories(home.data() / "documents");
  kyr::testing::writeFile(home.data() / "documents" / "d1", platform::plist::encode(stored));
  // A valid record just outside the folder, where "../escaped" would lead.
  kyr::testing::writeFile(home.data() / "escaped", platform::plist::encode(stored));
  std::filesystem::create_directories(home.data() / "documents" / "nested");
  kyr::testing::writeFile(home.data() / "documents" / "nested" / "d2", platform::plist::encode(stored));

  auto found = core.document("d1");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->ownerId, "owner");
  EXPECT_EQ(found->createdAt, stored.createdAt);
  for (const char* id : {"missing", "../escaped", "..", ".", "", "nested/d2", "/etc/passwd"}) {
    EXPECT_EQ(core.document(id), std::nullopt) << id;
  }
  EXPECT_THAT(home.logLines(), Not(HasSubstr("error"))) << "nothing was read for the refused ids";
}

TEST(ServiceCore, PlacesAppsInLanesAndNodeScopes) {
  quib::testing::CoreHome home;
  const auto notes = kyr::KyrApp::fromRawValue("notes");
  {
    QuibCore open(kyr::StackMode::open(), nullptr, {.logger = home.logger()});
    EXPECT_EQ(open.lane(std::nullopt), "");
    EXPECT_EQ(open.lane(notes), "");
    EXPECT_TRUE(open.nodeScope(std::nullopt).isAll());
    EXPECT_EQ(home.eventLines(), "");
  }

  QuibCore shared(sharedStack(), nullptr, {.logger = home.logger()});
  EXPECT_EQ(shared.lane(std::nullopt), std::nullopt);
  EXPECT_EQ(home.eventLines(), "");
  EXPECT_EQ(shared.lane(notes), std::nullopt);
  EXPECT_THAT(home.eventLines(),
              HasSubstr(R"("level":"warning","msg":"Shared stack: no lane registered for notes — the request reaches no Lattix","service":"Quib","event":"Lane"})"));
  EXPECT_TRUE(shared.nodeScope(std::nullopt).isNone());
  EXPECT_THAT(home.eventLines(), HasSubstr(R"("event":"Node Scope")"));
  EXPECT_EQ(shared.nodeScope(notes).appOfScope(), notes);

  auto lanes = std::make_shared<kyr::KyrLaneRegistry>(kyr::KyrLanes());
  QuibCore withRegistry(sharedStack(), lanes, {.logger = home.logger()});
  EXPECT_EQ(withRegistry.lane(notes), std::nullopt) << "a fixed table without the app gives no lane";
}

}  // namespace
}  // namespace quib
