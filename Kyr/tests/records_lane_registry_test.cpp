#include "Kyr/home/KyrHome.h"
#include "Kyr/home/PrivateFile.h"
#include "Kyr/records/KyrLaneRegistry.h"
#include "Kyr/testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kyr {
namespace {

using namespace std::chrono_literals;
using testing::TemporaryDirectory;

// A clock that moves only when told to.
class ManualClock {
 public:
  platform::time::Timestamp now() const { return start_ + std::chrono::nanoseconds(elapsed_.load()); }
  void advance(std::chrono::nanoseconds by) { elapsed_ += by.count(); }
  KyrLaneRegistry::Clock function() {
    return [this] { return now(); };
  }

 private:
  platform::time::Timestamp start_ = *platform::time::parseISO8601("2026-02-01T12:00:00Z");
  std::atomic<std::int64_t> elapsed_{0};
};

class LaneRegistryTest : public ::testing::Test {
 protected:
  TemporaryDirectory temp;
  KyrHome home{temp / "home"};
  ManualClock clock;

  KyrLanes::Lane registerApp(const KyrApp& app) {
    return KyrLanes::registerLane(home, app, std::nullopt, std::nullopt, std::nullopt, app,
                                  std::chrono::system_clock::now());
  }
  KyrLaneRegistry registry() { return KyrLaneRegistry(home, 2s, clock.function()); }
};

TEST_F(LaneRegistryTest, OwnerSeesAnotherWritersChangeOnlyOnceTheIntervalHasPassed) {
  registerApp(KyrApp::nalo());
  const auto lanes = registry();
  EXPECT_EQ(lanes.owner(KyrApp::nalo()), KyrOwner::local());

  clock.advance(1s);
  KyrLanes::setOwner(KyrOwner::app(KyrApp::nalo()), KyrApp::nalo(), home);
  EXPECT_EQ(lanes.owner(KyrApp::nalo()), KyrOwner::local());
  EXPECT_EQ(lanes.snapshot().owner(KyrApp::nalo()), KyrOwner::local());
  clock.advance(1s);
  EXPECT_EQ(lanes.owner(KyrApp::nalo()), KyrOwner::app(KyrApp::nalo()));

  std::filesystem::remove(home.lanesFile());
  clock.advance(2s);
  EXPECT_EQ(lanes.owner(KyrApp::named("notes")), KyrOwner("local-notes"));
  EXPECT_EQ(lanes.owner(KyrApp::nalo()), KyrOwner::local());
  EXPECT_EQ(lanes.snapshot(), KyrLanes{});
}

TEST_F(LaneRegistryTest, AStartWithoutAFilePicksItUpAfterTheInterval) {
  const auto lanes = registry();
  EXPECT_EQ(lanes.snapshot(), KyrLanes{});
  const auto nalo = registerApp(KyrApp::nalo());
  EXPECT_FALSE(lanes.app(nalo.id)) << "within the interval";
  clock.advance(2s);
  EXPECT_EQ(lanes.owner(KyrApp::nalo()), KyrOwner::local());
  EXPECT_EQ(lanes.snapshot().id(KyrApp::nalo()), nalo.id);
}

TEST_F(LaneRegistryTest, UnknownLaneIdsReloadAtMostOncePerInterval) {
  registerApp(KyrApp::nalo());
  const auto lanes = registry();
  clock.advance(2s);
  EXPECT_FALSE(lanes.app(LaneID("unknown")));  // reloads: the interval has passed
  const auto ormick = registerApp(KyrApp::ormick());
  EXPECT_FALSE(lanes.app(ormick.id)) << "a second miss within the interval reads nothing";
  EXPECT_FALSE(lanes.contains(LaneID::unscoped()));
  clock.advance(2s);
  EXPECT_EQ(lanes.app(LaneID(ormick.id.rawValue())), KyrApp::ormick());
  EXPECT_TRUE(lanes.contains(ormick.id));
}

TEST_F(LaneRegistryTest, IdRegistersAMissingLaneAtOnce) {
  const auto lanes = registry();
  const LaneID notes = lanes.id(KyrApp::named("notes"));
  const auto lane = home.lane(KyrApp::named("notes"));
  ASSERT_TRUE(lane);
  EXPECT_EQ(lane->id, notes);
  EXPECT_EQ(lane->registeredBy, StackIdentity::stack());
  EXPECT_EQ(lane->owner, KyrOwner("local-notes"));
  std::filesystem::remove(home.lanesFile());
  EXPECT_EQ(lanes.app(notes), KyrApp::named("notes")) << "answered from the view";

  // A lane another process registered after the last load is adopted
  // without waiting and without a write.
  const auto nalo = registerApp(KyrApp::nalo());
  const auto stamp = PrivateFile::identity(home.lanesFile());
  EXPECT_EQ(lanes.id(KyrApp::nalo()), nalo.id);
  EXPECT_EQ(PrivateFile::identity(home.lanesFile()), stamp);
}

TEST_F(LaneRegistryTest, ConcurrentMissesForOneAppAgreeOnItsLane) {
  const auto lanes = registry();
  std::vector<std::string> ids(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    threads.emplace_back([&, i] { ids[i] = lanes.id(KyrApp::named("notes")).rawValue(); });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(ids, std::vector<std::string>(ids.size(), home.lane(KyrApp::named("notes"))->id.rawValue()));
  EXPECT_EQ(KyrLanes::loadFile(home)->lanes.size(), 1u);
}

TEST_F(LaneRegistryTest, IdPassesRegistrationFailuresOnAndKeepsTheView) {
  PrivateFile::ensureDirectory(home.keysDirectory(), 0700);
  PrivateFile::writeAtomically("not a key", home.deviceKeyFile(), 0600);
  const auto lanes = registry();
  EXPECT_THROW(lanes.id(KyrApp::nalo()), KyrDeviceKeyError);
  EXPECT_EQ(lanes.snapshot(), KyrLanes{});
}

TEST_F(LaneRegistryTest, AFixedTableNeverRegisters) {
  const auto nalo = registerApp(KyrApp::nalo());
  KyrLanes::registerLane(home, KyrApp::ormick(), "Ormick Mail", std::nullopt, std::nullopt, KyrApp::ormick(),
                         std::chrono::system_clock::now());
  const KyrLaneRegistry fixed(KyrLanes({{KyrApp::nalo(), KyrLanes::Lane{nalo.id, "", {}, "Other", {}, StackIdentity::stack(),
                                                                        KyrOwner::local()}}}));
  EXPECT_EQ(fixed.id(KyrApp::nalo()), nalo.id);
  try {
    fixed.id(KyrApp::ormick());
    ADD_FAILURE();
  } catch (const KyrLaneRegistryError& error) {
    EXPECT_EQ(error, KyrLaneRegistryError::unregistered(KyrApp::ormick()));
    EXPECT_STREQ(error.what(), "no lane is registered for ormick, and this server has no home to register one in");
  }
  EXPECT_EQ(fixed.displayName(KyrApp::nalo()), "Nalo");

  const auto lanes = registry();
  EXPECT_EQ(lanes.displayName(KyrApp::ormick()), "Ormick Mail");
  EXPECT_EQ(lanes.displayName(KyrApp::morvane()), "Morvane");
}

}  // namespace
}  // namespace kyr
