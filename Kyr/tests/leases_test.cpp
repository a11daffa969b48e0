#include "Kyr/supervisor/KyrLeases.h"

#include "Kyr/home/FileContents.h"
#include "Kyr/home/PrivateFile.h"
#include "Kyr/home/PrivateFileError.h"
#include "Kyr/supervisor/ProcessProbe.h"
#include "Kyr/testing/SleepingChild.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "platform/json/Json.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace kyr {
namespace {

using namespace std::chrono;
using testing::modeOf;
using testing::readFile;
using testing::SleepingChild;
using testing::TemporaryDirectory;
using testing::writeFile;

const platform::time::Timestamp t0 = sys_days{2026y / 3 / 1} + 10h;

class LeasesTest : public ::testing::Test {
 protected:
  TemporaryDirectory directory;
  KyrHome home{directory / "home"};
  KyrLeases leases{home};
  ProcessStamp self = ProcessProbe::current();

  std::vector<std::string> liveNames() {
    std::vector<std::string> names;
    for (const auto& lease : leases.live()) names.push_back(lease.identity.rawValue() + (lease.pinned ? "+" : ""));
    return names;
  }
};

TEST_F(LeasesTest, AcquireWritesPrivateFilesNamedAfterTheIdentity) {
  leases.acquire(KyrApp::nalo(), false, self, t0);
  leases.acquire(KyrApp::nalo(), true, self, t0 + 1s);
  EXPECT_EQ(modeOf(home.kyrLeasesDirectory()), 0700u);
  EXPECT_EQ(modeOf(home.kyrLeasesDirectory() / "nalo.json"), 0600u);
  EXPECT_EQ(modeOf(home.kyrLeasesDirectory() / "nalo.pinned.json"), 0600u);
  EXPECT_EQ(readFile(home.kyrLeasesDirectory() / "nalo.json"),
            "{\n  \"acquiredAt\" : \"2026-03-01T10:00:00Z\",\n  \"identity\" : \"nalo\",\n  \"pinned\" : false,\n"
            "  \"process\" : {\n    \"pid\" : " +
                std::to_string(self.pid) + ",\n    \"processStart\" : " + std::to_string(*self.processStart) +
                "\n  }\n}");
  auto live = leases.live();
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(live[0], (KyrLease{KyrApp::nalo(), self, false, t0}));
  EXPECT_EQ(live[1], (KyrLease{KyrApp::nalo(), self, true, t0 + 1s}));
}

TEST_F(LeasesTest, AcquireRecordsTheStartTimeOfALiveProcess) {
  leases.acquire(StackIdentity::stack(), false, {self.pid, std::nullopt}, t0);
  auto live = leases.live();
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].process, self);
  EXPECT_TRUE(std::filesystem::exists(home.kyrLeasesDirectory() / "kyr.json"));
}

TEST_F(LeasesTest, LiveKeepsPinnedAndRunningLeasesAndDeletesTheRest) {
  SleepingChild running, gone;
  ProcessStamp goneStamp = *ProcessProbe::stamp(gone.pid());
  gone.stop();
  ProcessStamp runningStamp = *ProcessProbe::stamp(running.pid());

  leases.acquire(KyrApp::morvane(), true, goneStamp, t0 + 3s);  // pinned: whatever its process
  leases.acquire(KyrApp::ormick(), false, goneStamp, t0);       // its process is gone
  leases.acquire(KyrApp::nalo(), false, runningStamp, t0 + 2s);
  leases.acquire(StackIdentity::stack(), false, {runningStamp.pid, *runningStamp.processStart + 1}, t0);
  // Written by hand, without a start time: holds while any process has the pid.
  writeFile(home.kyrLeasesDirectory() / "tamber.json",
            platform::json::encode(KyrLease{KyrApp::tamber(), {running.pid(), std::nullopt}, false, t0 + 1s},
                                   KyrHome::encoder()));
  writeFile(home.kyrLeasesDirectory() / "garbage.json", "{\"identity\": \"nalo\"}");
  writeFile(home.kyrLeasesDirectory() / ".hidden.json", "not a lease");
  writeFile(home.kyrLeasesDirectory() / "notes.txt", "not a lease");

  EXPECT_EQ(liveNames(), (std::vector<std::string>{"tamber", "nalo", "morvane+"}));
  for (const char* deleted : {"ormick.json", "kyr.json", "garbage.json"}) {
    EXPECT_FALSE(std::filesystem::exists(home.kyrLeasesDirectory() / deleted)) << deleted;
  }
  EXPECT_TRUE(std::filesystem::exists(home.kyrLeasesDirectory() / ".hidden.json"));
  EXPECT_TRUE(std::filesystem::exists(home.kyrLeasesDirectory() / "notes.txt"));

  running.stop();
  EXPECT_EQ(liveNames(), (std::vector<std::string>{"morvane+"}));
}

TEST_F(LeasesTest, ReleaseKeepsOnlyAnotherLiveHoldersLease) {
  SleepingChild other;
  auto otherStamp = *ProcessProbe::stamp(other.pid());

  leases.acquire(KyrApp::nalo(), false, otherStamp, t0);
  leases.release(KyrApp::nalo(), false, self.pid);
  EXPECT_EQ(liveNames(), std::vector<std::string>{"nalo"}) << "another live process holds it";

  leases.release(KyrApp::nalo(), false, other.pid());
  EXPECT_TRUE(liveNames().empty()) << "its own holder releases it";

  leases.acquire(KyrApp::nalo(), false, otherStamp, t0);
  other.stop();
  leases.release(KyrApp::nalo(), false, self.pid);
  EXPECT_FALSE(std::filesystem::exists(home.kyrLease(KyrApp::nalo()))) << "its holder is gone";

  leases.acquire(KyrApp::nalo(), true, self, t0);
  leases.release(KyrApp::nalo(), true, 1);
  EXPECT_FALSE(std::filesystem::exists(home.kyrPinnedLease(KyrApp::nalo())));

  writeFile(home.kyrLease(KyrApp::nalo()), "garbage");
  leases.release(KyrApp::nalo(), false, self.pid);
  EXPECT_FALSE(std::filesystem::exists(home.kyrLease(KyrApp::nalo())));
  leases.release(KyrApp::ormick(), false, self.pid);
}

TEST_F(LeasesTest, LeaseFilesNeedAllFourKeys) {
  const std::string process = R"("process": {"pid": 1})";
  EXPECT_NO_THROW(platform::json::decode<KyrLease>(
      R"({"identity": "kyr", "pinned": true, "acquiredAt": "2026-03-01T10:00:00Z", )" + process + "}",
      KyrHome::decoder()));
  EXPECT_THROW(platform::json::decode<KyrLease>(
                   R"({"identity": "kyr", "acquiredAt": "2026-03-01T10:00:00Z", )" + process + "}", KyrHome::decoder()),
               platform::json::DecodeError);
  EXPECT_THROW(platform::json::decode<KyrLease>(R"({"identity": "no-one", "pinned": true, )"
                                                R"("acquiredAt": "2026-03-01T10:00:00Z", )" +
                                                    process + "}",
                                                KyrHome::decoder()),
               platform::json::DecodeError);
}

TEST_F(LeasesTest, NoFolderMeansNoLeasesAndAcquireReportsAFolderItCannotUse) {
  EXPECT_TRUE(leases.live().empty());
  EXPECT_FALSE(std::filesystem::exists(home.kyrLeasesDirectory()));
  std::filesystem::create_directories(home.kyrDirectory());
  writeFile(home.kyrLeasesDirectory(), "in the way");
  EXPECT_THROW(leases.acquire(KyrApp::nalo(), false, self, t0), PrivateFileError);
}

TEST_F(LeasesTest, OthersListsEveryOtherHolderAndAnOwnPinnedLease) {
  SleepingChild holder;
  leases.acquire(KyrApp::ormick(), false, {holder.pid(), std::nullopt}, t0);
  leases.acquire(KyrApp::nalo(), false, self, t0 + 1s);
  EXPECT_EQ(leases.others(KyrApp::nalo()), std::vector<StackIdentity>{KyrApp::ormick()});
  EXPECT_EQ(leases.liveHolders(), (std::vector<StackIdentity>{KyrApp::ormick(), KyrApp::nalo()}));
  holder.stop();
  EXPECT_FALSE(leases.othersAlive(KyrApp::nalo()));
  leases.acquire(KyrApp::nalo(), true, self, t0 + 2s);
  EXPECT_EQ(leases.others(KyrApp::nalo()), std::vector<StackIdentity>{KyrApp::nalo()});
}

TEST_F(LeasesTest, AStaleLeaseRenewedAfterItWasReadIsKept) {
  SleepingChild gone;
  gone.stop();
  leases.acquire(KyrApp::ormick(), false, {gone.pid(), std::nullopt}, t0);
  auto file = home.kyrLease(KyrApp::ormick());
  auto snapshot = readFileSnapshot(file);
  ASSERT_TRUE(snapshot);
  // The holder renews its lease between the reader's read and its removal.
  leases.acquire(KyrApp::ormick(), false, self, t0 + 1s);
  removeIfUnchanged(file, snapshot->identity);
  EXPECT_TRUE(PrivateFile::exists(file));
  removeIfUnchanged(file, readFileSnapshot(file)->identity);
  EXPECT_FALSE(PrivateFile::exists(file));
}

}  // namespace
}  // namespace kyr
