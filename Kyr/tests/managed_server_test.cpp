#include "Kyr/supervisor/ManagedServer.h"

#include "Kyr/home/FileLock.h"
#include "Kyr/home/PrivateFile.h"
#include "Kyr/supervisor/LaunchRecord.h"
#include "Kyr/supervisor/LaunchSpecs.h"
#include "Kyr/supervisor/ProcessProbe.h"
#include "Kyr/supervisor/RelaunchError.h"
#include "Kyr/testing/ServiceStack.h"
#include "Kyr/testing/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <sys/stat.h>

namespace kyr {
namespace {

using namespace std::chrono_literals;
using Kind = ManagedServerError::Kind;
using testing::eventually;
using testing::readFile;
using testing::TemporaryDirectory;

// A provisioned home with free ports and a managed Quib of the stand-in.
class ManagedServerTest : public ::testing::Test {
 protected:
  ManagedServerTest() {
    home.provision(std::chrono::system_clock::now());
    ports = testing::configureFreePorts(home).first;
  }

  LaunchSpec spec(std::map<std::string, std::string> environment = {{"PATH", "/usr/bin:/bin"}}) const {
    return LaunchSpecs::quib(home, std::nullopt, testing::stubServer(), std::nullopt, std::nullopt, KyrApp::nalo(),
                             environment);
  }

  std::unique_ptr<ManagedServer> server(LaunchSpec launch, std::vector<StackIdentity> others = {}) {
    return std::make_unique<ManagedServer>(
        std::move(launch), *home.readSecret(KyrApp::nalo()), KyrApp::nalo(), nullptr, [others] { return others; },
        testing::quickServerTimings());
  }

  nlohmann::json startRecord(pid_t pid) const {
    return nlohmann::json::parse(readFile(home.root() / ("stub-" + std::to_string(pid) + ".json")));
  }

  TemporaryDirectory directory;
  KyrHome home{directory / "home"};
  testing::ServiceGuard guard{home};
  KyrPorts ports;
};

TEST_F(ManagedServerTest, StartsAChildOnceAndKeepsIt) {
  auto quib = server(spec({{"PATH", "/usr/bin:/bin"}, {"ZED", "z"}, {"LANG", "C"}, {"OPENAI_API_KEY", "k"}}));
  ServerHandle handle = quib->ensureRunning(10s);
  EXPECT_FALSE(handle.adopted);
  EXPECT_EQ(handle.contract, 1);
  EXPECT_EQ(handle.launchedBy, StackIdentity(KyrApp::nalo()));
  EXPECT_EQ(quib->ensureRunning(10s), handle);
  EXPECT_EQ(testing::stubPids(home).size(), 1u);

  auto record = RunRecord::load(home.quibRunRecord());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->process.pid, handle.pid);
  EXPECT_EQ(record->binary, ProcessProbe::resolvedPath(testing::stubServer()));
  ASSERT_TRUE(record->launcher);
  EXPECT_EQ(record->launcher->process, ProcessProbe::current());
  auto launch = LaunchRecord::load(home.quibLaunchRecord());
  ASSERT_TRUE(launch);
  EXPECT_FALSE(launch->environment.contains("OPENAI_API_KEY"));

  // The child got exactly the launch spec's environment, sorted, descriptors 0-2
  // only, and the stack folder as its directory.
  auto started = startRecord(handle.pid);
  std::vector<std::string> environment = started["environment"];
  EXPECT_TRUE(std::is_sorted(environment.begin(), environment.end()));
  EXPECT_EQ(environment.size(), quib->spec().environment.size());
  EXPECT_EQ(started["descriptors"], nlohmann::json({"0", "1", "2"}));
  EXPECT_EQ(started["workingDirectory"], home.kyrDirectory().string());
  EXPECT_EQ(ProcessProbe::workingDirectory(handle.pid), home.kyrDirectory().string());

  quib->stop(1s);
  EXPECT_TRUE(eventually([&] { return !ProcessProbe::isAlive(handle.pid); }));
  EXPECT_FALSE(RunRecord::load(home.quibRunRecord()));
}

TEST_F(ManagedServerTest, AChildThatExitsAtOnceFailsWithItsLogTail) {
  auto quib = server(spec({{"QUIB_STUB_MODE", "exit"}}));
  try {
    quib->ensureRunning(10s);
    FAIL() << "started";
  } catch (const ManagedServerError& error) {
    EXPECT_EQ(error.kind(), Kind::exited);
    EXPECT_EQ(std::string(error.what()), "exited during startup:\nstub quib starting\nstub quib gives up at once\n");
  }
  EXPECT_FALSE(quib->current());
  EXPECT_FALSE(RunRecord::load(home.quibRunRecord()));
  EXPECT_TRUE(LaunchRecord::load(home.quibLaunchRecord()));
}

TEST_F(ManagedServerTest, AForeignProgramOnThePortIsRefused) {
  auto foreign = server(spec({{"QUIB_STUB_MODE", "open"}}));
  pid_t pid = ManagedServer::posixSpawn(foreign->spec(), true);
  ManagedServer::reap(pid);
  ASSERT_TRUE(eventually([&] { return StackProbe::challenge(foreign->spec(), "", 1s) == StackVerdict::open(); }));
  try {
    server(spec())->ensureRunning(5s);
    FAIL() << "started";
  } catch (const ManagedServerError& error) {
    EXPECT_EQ(error.kind(), Kind::portInUse);
    EXPECT_EQ(std::string(error.what()),
              "port " + std::to_string(ports.http) + " is held by something that isn't this app's stack (open)");
  }
  EXPECT_TRUE(ProcessProbe::isAlive(pid));
  ::kill(pid, SIGKILL);
}

TEST_F(ManagedServerTest, AHeldStartLockTimesTheStartOut) {
  PrivateFile::ensureDirectory(home.kyrRunDirectory(), 0700);
  FileLock held(home.startLockFile());
  ASSERT_TRUE(held.tryLock());
  try {
    server(spec())->ensureRunning(0.3s);
    FAIL() << "started";
  } catch (const ManagedServerError& error) {
    EXPECT_EQ(error.kind(), Kind::timedOut);
    EXPECT_EQ(std::string(error.what()), "didn't become healthy in time:\nanother launcher held start.lock");
  }
  EXPECT_TRUE(testing::stubPids(home).empty());
}

TEST_F(ManagedServerTest, AdoptsFromTheRunRecordAndByPort) {
  ServerHandle started = server(spec())->ensureRunning(10s);

  ServerHandle recorded = server(spec())->ensureRunning(10s);
  EXPECT_EQ(recorded.pid, started.pid);
  EXPECT_TRUE(recorded.adopted);
  EXPECT_EQ(recorded.launchedBy, StackIdentity(KyrApp::nalo()));

  RunRecord::remove(home.quibRunRecord());
  ServerHandle byPort = server(spec())->ensureRunning(10s);
  EXPECT_EQ(byPort.pid, started.pid);
  EXPECT_FALSE(byPort.launchedBy);
  auto written = RunRecord::load(home.quibRunRecord());
  ASSERT_TRUE(written);
  EXPECT_EQ(written->process.pid, started.pid);
  EXPECT_FALSE(written->launcher);
}

TEST_F(ManagedServerTest, AnUnprovenRecordedServerIsKeptForOtherHolders) {
  auto foreign = server(spec({{"QUIB_STUB_MODE", "silent"}}));
  pid_t pid = ManagedServer::posixSpawn(foreign->spec(), true);
  ManagedServer::reap(pid);
  ASSERT_TRUE(eventually([&] { return ProcessProbe::executablePath(pid).has_value(); }));
  ASSERT_TRUE(eventually([&] { return !testing::stubPids(home).empty(); }));
  std::string binary = ProcessProbe::resolvedPath(testing::stubServer());
  RunRecord{{pid, ProcessProbe::startTime(pid)}, binary, ports, std::nullopt, std::chrono::system_clock::now()}.write(
      home.quibRunRecord());
  // The program file has not changed since the start, so the process is not stale.
  try {
    server(spec(), {StackIdentity::stack(), KyrApp::nalo()})->ensureRunning(5s);
    FAIL() << "started";
  } catch (const ManagedServerError& error) {
    EXPECT_EQ(error.kind(), Kind::sharedServerUnproven);
    EXPECT_EQ(std::string(error.what()),
              "the shared Quib can't prove this app's secret and Morvane Intelligence Index, Nalo still use it");
  }
  EXPECT_TRUE(ProcessProbe::isAlive(pid));
  ::kill(pid, SIGKILL);
}

TEST_F(ManagedServerTest, TerminationEscalatesToKill) {
  auto stubborn = server(spec({{"QUIB_STUB_MODE", "ignore-term"}}));
  ServerHandle handle = stubborn->ensureRunning(10s);
  auto before = std::chrono::steady_clock::now();
  ManagedServer::terminate(handle.pid, 0.3s);
  EXPECT_FALSE(ProcessProbe::isAlive(handle.pid));
  EXPECT_GE(std::chrono::steady_clock::now() - before, 300ms);
}

TEST_F(ManagedServerTest, StopRecordedSyncHonoursTheLauncherFilter) {
  ServerHandle handle = server(spec())->ensureRunning(10s);
  ManagedServer::stopRecordedSync(home.quibRunRecord(), ProcessStamp{1, 1}, 1s);
  EXPECT_TRUE(ProcessProbe::isAlive(handle.pid));
  EXPECT_TRUE(RunRecord::load(home.quibRunRecord()));
  ManagedServer::stopRecordedSync(home.quibRunRecord(), std::nullopt, 1s);
  EXPECT_TRUE(eventually([&] { return !ProcessProbe::isAlive(handle.pid); }));
  EXPECT_FALSE(RunRecord::load(home.quibRunRecord()));
  ManagedServer::stopRecordedSync(home.quibRunRecord(), std::nullopt, 1s);
  EXPECT_FALSE(PrivateFile::exists(home.quibRunRecord()));
}

TEST_F(ManagedServerTest, TailReadsOnlyTheEndOfALog) {
  std::string log;
  for (int line = 0; line < 4000; ++line) log += "line " + std::to_string(line) + "\n";
  testing::writeFile(directory / "big.log", log);
  std::string tail = ManagedServer::tail(directory / "big.log", 20);
  EXPECT_TRUE(tail.starts_with("line 3981\n"));
  EXPECT_TRUE(tail.ends_with("line 3999\n"));
  EXPECT_EQ(ManagedServer::tail(directory / "missing.log", 20), "");
  testing::writeFile(directory / "short.log", "a\nb");
  EXPECT_EQ(ManagedServer::tail(directory / "short.log", 1), "b");
}

TEST_F(ManagedServerTest, RelaunchStartsFromATrustedLaunchRecord) {
  auto path = home.quibLaunchRecord();
  auto inherited = std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"}};
  try {
    ManagedServer::relaunch(path, KyrApp::nalo(), inherited, nullptr, 0s, 0s, testing::quickServerTimings());
    FAIL();
  } catch (const RelaunchError& error) {
    EXPECT_EQ(std::string(error.what()), "nothing says how to start it: no " + path.string());
  }

  LaunchRecord::of(spec({{"QUIB_STUB_MODE", "exit"}}), KyrApp::nalo(), std::chrono::system_clock::now()).write(path);
  inherited["QUIB_STUB_MODE"] = "ignored";
  try {
    ManagedServer::relaunch(path, KyrApp::nalo(), inherited, nullptr, 1s, 1s, testing::quickServerTimings());
    FAIL();
  } catch (const RelaunchError& error) {
    EXPECT_EQ(error.kind(), RelaunchError::Kind::exited);
    EXPECT_NE(std::string(error.what()).find("gives up at once"), std::string::npos);
  }

  LaunchRecord::of(spec(), KyrApp::nalo(), std::chrono::system_clock::now()).write(path);
  ::chmod(path.c_str(), 0644);
  EXPECT_THROW(ManagedServer::relaunch(path, KyrApp::nalo(), inherited, nullptr, 1s, 0s), RelaunchError);
  ::chmod(path.c_str(), 0600);

  auto refuse = [](const std::filesystem::path&) { throw std::runtime_error("not signed"); };
  try {
    ManagedServer::relaunch(path, KyrApp::nalo(), inherited, refuse, 1s, 0s, testing::quickServerTimings());
    FAIL();
  } catch (const RelaunchError& error) {
    EXPECT_EQ(std::string(error.what()), "not signed");
  }

  ProcessStamp stamp =
      ManagedServer::relaunch(path, KyrApp::nalo(), inherited, nullptr, 1s, 0.3s, testing::quickServerTimings());
  EXPECT_TRUE(ProcessProbe::isRunning(stamp));
  auto record = RunRecord::load(home.quibRunRecord());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->process, stamp);
  EXPECT_EQ(record->launcher->identity, StackIdentity(KyrApp::nalo()));
  try {
    ManagedServer::relaunch(path, KyrApp::nalo(), inherited, nullptr, 1s, 0s, testing::quickServerTimings());
    FAIL();
  } catch (const RelaunchError& error) {
    EXPECT_EQ(std::string(error.what()), "it is running (pid " + std::to_string(stamp.pid) + ")");
  }
}

}  // namespace
}  // namespace kyr
