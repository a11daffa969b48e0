#include "Kyr/supervisor/KyrBusy.h"

#include "Kyr/home/PrivateFile.h"
#include "Kyr/supervisor/ProcessProbe.h"
#include "Kyr/testing/SleepingChild.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "platform/json/Json.h"

#include <gtest/gtest.h>

namespace kyr {
namespace {

using namespace std::chrono;
using testing::modeOf;
using testing::readFile;
using testing::SleepingChild;
using testing::TemporaryDirectory;
using testing::writeFile;

const platform::time::Timestamp t0 = sys_days{2026y / 3 / 1} + 10h;

class BusyMarksTest : public ::testing::Test {
 protected:
  TemporaryDirectory directory;
  KyrHome home{directory / "home"};
  KyrBusy busy{home};
  ProcessStamp self = ProcessProbe::current();

  void writeMark(const std::string& fileName, const KyrBusyMark& mark) {
    PrivateFile::ensureDirectory(home.kyrBusyDirectory(), 0700);
    writeFile(home.kyrBusyDirectory() / fileName, platform::json::encode(mark, KyrHome::encoder()));
  }

  std::vector<std::string> appNames(platform::time::Timestamp now) {
    std::vector<std::string> names;
    for (const auto& app : busy.apps(now)) names.push_back(app.rawValue());
    return names;
  }
};

TEST_F(BusyMarksTest, NoFolderMeansNoMarksAndCreatesNothing) {
  EXPECT_TRUE(busy.live(t0).empty());
  EXPECT_TRUE(busy.apps(t0).empty());
  EXPECT_FALSE(std::filesystem::exists(home.kyrBusyDirectory()));
  busy.release(KyrApp::nalo(), self);  // holds no mark: nothing happens
  EXPECT_FALSE(std::filesystem::exists(home.kyrBusyDirectory()));
}

TEST_F(BusyMarksTest, HoldWritesAPrivateMarkNamedAfterAppAndPid) {
  busy.hold(KyrApp::nalo(), KyrBusy::lifetime, self, t0);
  const auto file = home.kyrBusyDirectory() / ("nalo-" + std::to_string(self.pid) + ".json");
  EXPECT_EQ(modeOf(home.kyrBusyDirectory()), 0700u);
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(readFile(file), "{\n  \"app\" : \"nalo\",\n  \"expiresAt\" : \"2026-03-01T10:10:00Z\",\n"
                            "  \"process\" : {\n    \"pid\" : " + std::to_string(self.pid) +
                                ",\n    \"processStart\" : " + std::to_string(*self.processStart) +
                                "\n  },\n  \"since\" : \"2026-03-01T10:00:00Z\"\n}");
  EXPECT_EQ(busy.live(t0 + 1s), (std::vector<KyrBusyMark>{{KyrApp::nalo(), self, t0, t0 + 600s}}));

  busy.release(KyrApp::nalo(), self);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(busy.live(t0 + 1s).empty());
}

TEST_F(BusyMarksTest, ARenewalKeepsTheSpellUnlessTheMarkLapsedOrTheProcessChanged) {
  // Renewed every minute: the first `since` stays.
  for (int minute = 0; minute <= 15; ++minute) busy.hold(KyrApp::nalo(), KyrBusy::lifetime, self, t0 + minutes(minute));
  EXPECT_EQ(busy.live(t0 + 15min).at(0).since, t0);

  // Renewed 601 s after the last renewal: the old mark had lapsed.
  busy.hold(KyrApp::nalo(), KyrBusy::lifetime, self, t0 + 15min + 601s);
  EXPECT_EQ(busy.live(t0 + 15min + 601s).at(0).since, t0 + 15min + 601s);

  // Another process with the same pid (another start time) starts its own.
  const ProcessStamp successor{self.pid, *self.processStart + 1};
  writeMark("ormick-" + std::to_string(self.pid) + ".json", {KyrApp::ormick(), successor, t0, t0 + 1h});
  busy.hold(KyrApp::ormick(), KyrBusy::lifetime, self, t0 + 20min);
  EXPECT_EQ(readFile(home.kyrBusyMark(KyrApp::ormick(), self.pid)).find("2026-03-01T10:00:00Z"), std::string::npos);
}

TEST_F(BusyMarksTest, LiveKeepsRunningUnlapsedMarksOldestFirstAndDeletesTheRest) {
  SleepingChild running, gone;
  const ProcessStamp goneStamp = *ProcessProbe::stamp(gone.pid());
  gone.stop();
  const ProcessStamp runningStamp = *ProcessProbe::stamp(running.pid());
  const auto later = t0 + 1h;

  struct Case {
    std::string file;
    KyrBusyMark mark;
    bool counts;
  };
  const std::vector<Case> cases{
      {"nalo-1.json", {KyrApp::nalo(), runningStamp, t0 + 2s, later}, true},
      {"ormick-1.json", {KyrApp::ormick(), self, t0 + 1s, later}, true},
      // Without a start time it holds while any process has the pid.
      {"tamber-1.json", {KyrApp::tamber(), {runningStamp.pid, std::nullopt}, t0 + 3s, later}, true},
      {"morvane-1.json", {KyrApp::morvane(), goneStamp, t0, later}, false},  // process exited
      {"morvane-2.json", {KyrApp::morvane(), {runningStamp.pid, *runningStamp.processStart + 1}, t0, later},
       false},                                                                          // pid reused
      {"morvane-3.json", {KyrApp::morvane(), self, t0, t0}, false},                    // lapsed at `now`
      {"morvane-4.json", {KyrApp::morvane(), {0, std::nullopt}, t0, later}, false},    // pid 0
      {"morvane-5.json", {KyrApp::morvane(), {-7, std::nullopt}, t0, later}, false},  // negative pid
  };
  for (const auto& item : cases) writeMark(item.file, item.mark);
  writeFile(home.kyrBusyDirectory() / "garbage.json", "{\"app\": \"nalo\"}");
  writeFile(home.kyrBusyDirectory() / ".nalo-1.json.tmp.json", "not a mark");
  writeFile(home.kyrBusyDirectory() / "notes.txt", "not a mark");

  EXPECT_EQ(busy.live(t0), (std::vector<KyrBusyMark>{cases[1].mark, cases[0].mark, cases[2].mark}));
  for (const auto& item : cases) {
    EXPECT_EQ(std::filesystem::exists(home.kyrBusyDirectory() / item.file), item.counts) << item.file;
  }
  EXPECT_FALSE(std::filesystem::exists(home.kyrBusyDirectory() / "garbage.json"));
  EXPECT_TRUE(std::filesystem::exists(home.kyrBusyDirectory() / ".nalo-1.json.tmp.json"));
  EXPECT_TRUE(std::filesystem::exists(home.kyrBusyDirectory() / "notes.txt"));
}

TEST_F(BusyMarksTest, AppsNamesEachBusyAppOnceAtItsOldestMark) {
  SleepingChild other;
  const ProcessStamp otherStamp = *ProcessProbe::stamp(other.pid());
  busy.hold(KyrApp::nalo(), KyrBusy::lifetime, self, t0 + 5s);
  busy.hold(KyrApp::ormick(), KyrBusy::lifetime, self, t0 + 3s);
  busy.hold(KyrApp::nalo(), KyrBusy::lifetime, otherStamp, t0 + 1s);
  EXPECT_EQ(appNames(t0 + 10s), (std::vector<std::string>{"nalo", "ormick"}));

  // Once the older holder is gone, nalo's remaining mark is the younger one.
  other.stop();
  EXPECT_EQ(appNames(t0 + 10s), (std::vector<std::string>{"ormick", "nalo"}));
  EXPECT_FALSE(std::filesystem::exists(home.kyrBusyMark(KyrApp::nalo(), otherStamp.pid)));
}

}  // namespace
}  // namespace kyr
