#include "Kyr/home/KyrHome.h"
#include "Kyr/home/PrivateFile.h"
#include "Kyr/records/KyrLanes.h"
#include "Kyr/testing/ForkedProcesses.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "platform/json/Json.h"

#include <gtest/gtest.h>

#include <regex>

namespace kyr {
namespace {

using testing::readFile;
using testing::TemporaryDirectory;
using testing::writeFile;

platform::time::Timestamp at(const char* text) { return *platform::time::parseISO8601(text); }

class LanesFileTest : public ::testing::Test {
 protected:
  TemporaryDirectory temp;
  KyrHome home{temp / "home"};
  const platform::time::Timestamp noon = at("2026-02-01T12:00:00Z");

  KyrLanes ensure(std::vector<KyrApp> apps) { return KyrLanes::ensure(home, std::move(apps), StackIdentity::stack(), noon); }
};

TEST(LaneIDs, AreLowerCasedAndMayKeyJsonObjects) {
  EXPECT_EQ(LaneID("ABC-Def"), LaneID("abc-def"));
  EXPECT_EQ(LaneID("ABC-Def").rawValue(), "abc-def");
  EXPECT_EQ(LaneID::unscoped().rawValue(), "");
  EXPECT_TRUE(LaneID::unscoped().isUnscoped());
  EXPECT_EQ(LaneID::unscoped().description(), "unscoped");
  EXPECT_EQ(LaneID("x").description(), "x");

  const std::map<LaneID, int> byLane{{LaneID("b"), 2}, {LaneID("A"), 1}};
  EXPECT_EQ(platform::json::encode(byLane), R"({"a":1,"b":2})");
  using ByLane = std::map<LaneID, int>;
  EXPECT_EQ(platform::json::decode<ByLane>(R"({"B":2,"a":1})"), byLane);
}

TEST_F(LanesFileTest, EnsureAddsTheMissingLanesInOneWriteAndOtherwiseOnlyReads) {
  EXPECT_EQ(ensure({}), KyrLanes{});
  EXPECT_FALSE(PrivateFile::exists(home.lanesFile()));

  KyrLanes::registerLane(home, KyrApp::nalo(), "Nalo Photos", std::nullopt, std::nullopt, KyrApp::nalo(), noon);
  const auto lanes = ensure({KyrApp::tamber(), KyrApp::nalo(), KyrApp::morvane()});
  EXPECT_EQ(lanes.apps(), (std::vector<KyrApp>{KyrApp::morvane(), KyrApp::nalo(), KyrApp::tamber()}));
  const std::vector<LaneID> ids{*lanes.id(KyrApp::morvane()), *lanes.id(KyrApp::nalo()), *lanes.id(KyrApp::tamber())};
  EXPECT_EQ(lanes.ids(), ids);
  EXPECT_EQ(lanes.lane(KyrApp::tamber())->registeredBy, StackIdentity::stack());
  EXPECT_EQ(lanes.lane(KyrApp::tamber())->displayName, "Tamber");
  EXPECT_EQ(lanes.lane(KyrApp::nalo())->displayName, "Nalo Photos");
  EXPECT_EQ(lanes.lane(KyrApp::nalo())->registeredBy, StackIdentity(KyrApp::nalo()));
  EXPECT_EQ(lanes.app(*lanes.id(KyrApp::morvane())), KyrApp::morvane());
  EXPECT_TRUE(lanes.contains(LaneID(ids[1].rawValue())));
  EXPECT_FALSE(lanes.contains(LaneID::unscoped()));
  EXPECT_EQ(lanes.owner(KyrApp::tamber()), KyrOwner::local());
  EXPECT_EQ(lanes.owner(KyrApp::named("notes")), KyrOwner("local-notes"));
  EXPECT_EQ(KyrLanes::load(home), lanes);

  // Nothing to add: no device key needed, nothing written.
  const auto stamp = PrivateFile::identity(home.lanesFile());
  std::filesystem::remove(home.deviceKeyFile());
  EXPECT_EQ(ensure({KyrApp::nalo(), KyrApp::tamber()}), lanes);
  EXPECT_EQ(KyrLanes::ensure(home, KyrApp::nalo(), noon), ids[1]);
  EXPECT_EQ(PrivateFile::identity(home.lanesFile()), stamp);
  EXPECT_FALSE(PrivateFile::exists(home.deviceKeyFile()));
}

TEST_F(LanesFileTest, EnsureWithoutAListCoversTheRegisteredApps) {
  home.ensureSecret(KyrApp::ormick());
  KyrLanes::registerLane(home, KyrApp::named("notes"), std::nullopt, std::nullopt, std::nullopt,
                         StackIdentity::stack(), noon);
  const auto lanes = KyrLanes::ensure(home, std::nullopt, StackIdentity::stack(), noon);
  EXPECT_EQ(lanes.apps(), (std::vector<KyrApp>{KyrApp::named("notes"), KyrApp::ormick()}));
}

TEST_F(LanesFileTest, AnUpdateThatChangesNothingStillCreatesAMissingFile) {
  const auto lanes = KyrLanes::update(home, [](auto&, const KyrDeviceKey&) {});
  EXPECT_EQ(lanes, KyrLanes{});
  EXPECT_EQ(readFile(home.lanesFile()), "{\n  \"format\" : \"kyr-lanes/1\",\n  \"lanes\" : {}\n}");
}

TEST_F(LanesFileTest, UpperCaseIdsReadLowerCasedAndAreWrittenBackSo) {
  const auto lane = KyrLanes::registerLane(home, KyrApp::nalo(), std::nullopt, "com.example.nalo", std::nullopt,
                                           StackIdentity::stack(), noon);
  std::string text = readFile(home.lanesFile());
  EXPECT_LT(text.find("bundleIdentifier"), text.find("derivedFrom")) << "members sorted by name";
  std::string upper = lane.id.rawValue();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  text = std::regex_replace(text, std::regex(lane.id.rawValue()), upper);
  writeFile(home.lanesFile(), text);
  EXPECT_EQ(KyrLanes::load(home)->id(KyrApp::nalo()), lane.id);

  ensure({KyrApp::ormick()});
  EXPECT_EQ(readFile(home.lanesFile()).find(upper), std::string::npos);
  EXPECT_NE(readFile(home.lanesFile()).find(lane.id.rawValue()), std::string::npos);
}

TEST_F(LanesFileTest, WritersInManyProcessesEndConsistent) {
  // Three processes ensure overlapping app lists while three register apps
  // of their own; every lane must survive, each written once.
  const auto statuses = testing::runInProcesses(6, [&](int index) {
    if (index < 3) {
      ensure({KyrApp::morvane(), KyrApp::ormick(), KyrApp::named("shared" + std::to_string(index % 2))});
    } else {
      KyrLanes::registerLane(home, KyrApp::named("own" + std::to_string(index)), std::nullopt, std::nullopt,
                             KyrOwner::local(), StackIdentity::stack(), noon);
    }
    return 0;
  });
  EXPECT_EQ(statuses, std::vector<int>(6, 0));
  const auto lanes = KyrLanes::load(home);
  ASSERT_TRUE(lanes);
  EXPECT_EQ(lanes->apps().size(), 7u);
  const auto key = KyrDeviceKey::load(home);
  ASSERT_TRUE(key);
  for (const auto& [app, lane] : lanes->lanes()) {
    EXPECT_EQ(lane.id, KyrLanes::derive(app, *key)) << app;
    EXPECT_EQ(lane.derivedFrom, key->fingerprint()) << app;
  }
}

}  // namespace
}  // namespace kyr
