#include "Kyr/supervisor/KyrSupervisor.h"

#include "Kyr/home/FileLock.h"
#include "Kyr/home/PrivateFile.h"
#include "Kyr/home/RunRecord.h"
#include "Kyr/supervisor/ProcessProbe.h"
#include "Kyr/testing/ServiceStack.h"
#include "Kyr/testing/SleepingChild.h"
#include "Kyr/testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <csignal>

namespace kyr {
namespace {

using namespace std::chrono_literals;
using Kind = KyrStatus::ServerDetail::State::Kind;
using Phase = KyrStatus::Phase::Kind;
using Role = LaunchSpec::Role;
using testing::eventually;
using testing::TemporaryDirectory;

// A stack home with free ports, and supervisors that run the stand-in
// server program in place of an installed one.
class SupervisorTest : public ::testing::Test {
 protected:
  SupervisorTest() { std::tie(quibPorts, lattixPorts) = testing::configureFreePorts(home); }

  std::shared_ptr<KyrSupervisor> supervisor(const StackIdentity& identity, KyrSupervisor::Environment environment = {},
                                            KyrSupervisor::Hold hold = KyrSupervisor::Hold::lease,
                                            KyrSupervisor::Seconds pollInterval = 0.1s) {
    environment.emplace("PATH", "/usr/bin:/bin");
    auto made =
        KyrSupervisor::make(identity, home, SignaturePolicy::standard(), hold,
                            KyrSupervisor::Executables{testing::stubServer(), std::nullopt},
                            LattixLaunchOptions{.useMLX = true, .mlxModel = "stub/embedder", .mothership = true},
                            environment, pollInterval, testing::quickSupervisorTimings());
    made->prepare(std::nullopt, std::nullopt, std::nullopt);
    return made;
  }

  TemporaryDirectory directory;
  KyrHome home{directory / "home"};
  testing::ServiceGuard guard{home};
  KyrPorts quibPorts;
  KyrPorts lattixPorts;
};

TEST_F(SupervisorTest, ConstructionTouchesNothing) {
  auto made = KyrSupervisor::make(KyrApp::nalo(), KyrHome(directory / "untouched"), SignaturePolicy::standard(),
                                  KyrSupervisor::Hold::lease, std::nullopt, LattixLaunchOptions{}, {}, 3s);
  EXPECT_FALSE(PrivateFile::exists(directory / "untouched"));
  EXPECT_EQ(made->quibPorts(), (KyrPorts{47080, 47091}));
  EXPECT_EQ(made->lattixPorts(), (KyrPorts{47081, 47090}));
  KyrStatus status = made->snapshot();
  EXPECT_EQ(status.phase, (KyrStatus::Phase{Phase::notInstalled, std::nullopt}));
  EXPECT_EQ(status.quib.logFile, KyrHome(directory / "untouched").quibLogFile());
}

TEST_F(SupervisorTest, ColdStartBringsBothServicesUpAndStreamsEachStep) {
  auto nalo = supervisor(KyrApp::nalo());
  auto stream = nalo->statusStream();
  EXPECT_EQ(stream->next(0s)->phase.kind, Phase::down);

  nalo->ensureRunning(10s);
  KyrStatus status = nalo->snapshot();
  EXPECT_EQ(status.phase.kind, Phase::up);
  EXPECT_TRUE(status.holdsLease);
  EXPECT_TRUE(status.quib.verified);
  EXPECT_FALSE(status.quib.adopted);
  EXPECT_EQ(status.quib.ports, quibPorts);
  EXPECT_EQ(status.lattix.launchedBy, StackIdentity(KyrApp::nalo()));
  ASSERT_TRUE(status.embedder);
  EXPECT_EQ(status.embedder->phase, LattixEmbedderState::Phase::ready);
  EXPECT_EQ(status.embedder->modelName(), "embedder");

  std::vector<Phase> phases;
  while (auto next = stream->next(0s)) phases.push_back(next->phase.kind);
  ASSERT_FALSE(phases.empty());
  EXPECT_EQ(phases.front(), Phase::starting);
  EXPECT_EQ(phases.back(), Phase::up);
  ASSERT_EQ(KyrLeases(home).live().size(), 1u);

  nalo->stop(false);
  status = nalo->snapshot();
  EXPECT_EQ(status.phase.kind, Phase::down);
  EXPECT_FALSE(status.holdsLease);
  EXPECT_TRUE(KyrLeases(home).live().empty());
  EXPECT_FALSE(PrivateFile::exists(home.quibRunRecord()));
  for (pid_t pid : testing::stubPids(home)) EXPECT_TRUE(eventually([&] { return !ProcessProbe::isAlive(pid); }));
}

TEST_F(SupervisorTest, TwoAppsShareOneStack) {
  auto nalo = supervisor(KyrApp::nalo());
  auto ormick = supervisor(KyrApp::ormick());
  nalo->ensureRunning(10s);
  ormick->ensureRunning(10s);
  EXPECT_EQ(testing::stubPids(home).size(), 2u);
  KyrStatus shared = ormick->snapshot();
  EXPECT_TRUE(shared.quib.adopted);
  EXPECT_EQ(shared.quib.launchedBy, StackIdentity(KyrApp::nalo()));
  EXPECT_EQ(shared.sharedWith, std::vector<StackIdentity>{KyrApp::nalo()});

  nalo->stop(false);
  EXPECT_FALSE(nalo->snapshot().holdsLease);
  for (pid_t pid : testing::stubPids(home)) EXPECT_TRUE(ProcessProbe::isAlive(pid));

  ormick->stop(false);
  for (pid_t pid : testing::stubPids(home)) EXPECT_TRUE(eventually([&] { return !ProcessProbe::isAlive(pid); }));
}

TEST_F(SupervisorTest, AStartFailureIsReportedWithItsExactText) {
  auto nalo = supervisor(KyrApp::nalo(), {{"QUIB_STUB_MODE", "exit"}});
  try {
    nalo->ensureRunning(10s);
    FAIL() << "started";
  } catch (const ManagedServerError& error) {
    EXPECT_EQ(error.kind(), ManagedServerError::Kind::exited);
  }
  KyrStatus status = nalo->snapshot();
  std::string text = "exited during startup:\nstub quib starting\nstub quib gives up at once\n";
  EXPECT_EQ(status.quib.detail, text);
  EXPECT_EQ(status.quib.state.kind, Kind::stopped);
  EXPECT_EQ(status.lattix.state.kind, Kind::stopped);
  EXPECT_EQ(status.phase, (KyrStatus::Phase{Phase::down, text}));
  EXPECT_EQ(testing::stubPids(home).size(), 1u);

  // Lattix can still be brought up alone.
  nalo->ensure(Role::lattix, 10s);
  EXPECT_EQ(nalo->snapshot().phase, (KyrStatus::Phase{Phase::degraded, "Quib is stopped \u2014 " + text}));
}

TEST_F(SupervisorTest, AForeignProgramOnThePortLeavesTheRoleStopped) {
  auto nalo = supervisor(KyrApp::nalo());
  auto spec = nalo->spec(Role::quib);
  spec.environment["QUIB_STUB_MODE"] = "open";
  pid_t foreign = ManagedServer::posixSpawn(spec, true);
  ManagedServer::reap(foreign);
  ASSERT_TRUE(eventually([&] { return StackProbe::challenge(spec, "", 1s) == StackVerdict::open(); }));
  EXPECT_THROW(nalo->ensureRunning(5s), ManagedServerError);
  KyrStatus status = nalo->snapshot();
  EXPECT_EQ(status.quib.detail,
            "port " + std::to_string(quibPorts.http) + " is held by something that isn't this app's stack (open)");
  KyrStatus inspected = nalo->inspect(1s);
  EXPECT_EQ(inspected.quib.state, KyrStatus::ServerDetail::State::unhealthy("port " + std::to_string(quibPorts.http) +
                                                                            " is answered by another program"));
  ::kill(foreign, SIGKILL);
}

TEST_F(SupervisorTest, AHeldStartLockFailsTheStartAndBlocksTheStop) {
  auto nalo = supervisor(KyrApp::nalo());
  nalo->ensureRunning(10s);
  auto pids = testing::stubPids(home);
  {
    FileLock held(home.startLockFile());
    ASSERT_TRUE(held.tryLock());
    nalo->stop(true);
    for (pid_t pid : pids) EXPECT_TRUE(ProcessProbe::isAlive(pid));

    try {
      nalo->restart(KyrSupervisor::Target::quib, 0.3s);
      FAIL() << "restarted";
    } catch (const ManagedServerError& error) {
      EXPECT_EQ(std::string(error.what()), "didn't become healthy in time:\nanother launcher held start.lock");
    }
  }
  EXPECT_EQ(nalo->snapshot().quib.state.kind, Kind::stopped);
}

TEST_F(SupervisorTest, RepeatedKillsEndInTheRestartPolicyGivingUp) {
  auto nalo = supervisor(KyrApp::nalo());
  nalo->ensureRunning(10s);
  pid_t previous = 0;
  for (int round = 1; round <= 4; ++round) {
    std::optional<std::int32_t> pid;
    ASSERT_TRUE(eventually([&] {
      pid = nalo->snapshot().quib.pid;
      return pid && *pid != previous && nalo->snapshot().quib.isUp();
    })) << "round "
        << round << ": " << nalo->snapshot().quib.detail.value_or("-") << " state "
        << static_cast<int>(nalo->snapshot().quib.state.kind);
    ::kill(*pid, SIGKILL);
    previous = *pid;
  }
  ASSERT_TRUE(eventually([&] {
    return nalo->snapshot().quib.detail ==
           std::optional<std::string>("went away 4 times in five minutes; left stopped");
  })) << nalo->snapshot().quib.detail.value_or("-");
  EXPECT_EQ(nalo->snapshot().quib.state.kind, Kind::stopped);
  EXPECT_TRUE(nalo->snapshot().lattix.isUp());
}

TEST_F(SupervisorTest, ATakenOverListenerIsWhatALaterStopSignals) {
  auto nalo = supervisor(KyrApp::nalo(), {}, KyrSupervisor::Hold::lease, 2s);
  nalo->ensureRunning(10s);
  pid_t first = *nalo->snapshot().quib.pid;
  // Another launcher, keeping its records elsewhere, replaces Quib behind
  // this supervisor's back.
  ::kill(first, SIGKILL);
  LaunchSpec elsewhere = nalo->spec(Role::quib);
  elsewhere.runRecord = directory / "elsewhere" / "quib.json";
  ManagedServer other(elsewhere, *home.readSecret(KyrApp::nalo()), KyrApp::ormick(), nullptr, nullptr,
                      testing::quickServerTimings());
  pid_t second = other.ensureRunning(10s).pid;
  ASSERT_TRUE(eventually([&] { return nalo->snapshot().quib.pid == second; }));
  EXPECT_TRUE(nalo->snapshot().quib.adopted);
  auto record = RunRecord::load(home.quibRunRecord());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->process.pid, second);
  nalo->stop(true);
  EXPECT_TRUE(eventually([&] { return !ProcessProbe::isAlive(second); }));
}

TEST_F(SupervisorTest, ShutdownAtExitStopsOnlyWhenNobodyElseHoldsTheStack) {
  auto nalo = supervisor(KyrApp::nalo());
  nalo->ensureRunning(10s);
  testing::SleepingChild holder;
  KyrLeases(home).acquire(KyrApp::ormick(), false, {holder.pid(), ProcessProbe::startTime(holder.pid())},
                          std::chrono::system_clock::now());
  nalo->shutdownSync();
  EXPECT_FALSE(nalo->snapshot().holdsLease);
  for (pid_t pid : testing::stubPids(home)) EXPECT_TRUE(ProcessProbe::isAlive(pid));

  // The other holder is gone: its lease no longer counts and is cleared.
  holder.stop();
  nalo->takeHold();
  nalo->shutdownSync();
  for (pid_t pid : testing::stubPids(home)) EXPECT_TRUE(eventually([&] { return !ProcessProbe::isAlive(pid); }));
  EXPECT_FALSE(PrivateFile::exists(home.kyrLease(KyrApp::ormick())));
}

TEST_F(SupervisorTest, ADeveloperBuildStreamsItsLinesAndInstallsTheProgram) {
  auto checkout = directory / "checkout";
  std::filesystem::create_directories(checkout / "Scripts");
  testing::writeFile(
      checkout / "Scripts" / "build-servers.sh",
      "mkdir -p .build/$1 && printf '#!/bin/sh\\n' > .build/$1/KyrServer && chmod 755 .build/$1/KyrServer\n"
      "echo built $1\n");
  auto nalo = supervisor(KyrApp::nalo());
  auto statuses = nalo->statusStream();
  auto lines = nalo->build(checkout, "debug");
  std::vector<std::string> seen;
  while (auto line = lines->next(10s)) seen.push_back(*line);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "built debug");
  EXPECT_EQ(seen[1], "installed Your build @ unknown from " + checkout.string() + " (contract 1) into " +
                         home.kyrBinDirectory().string());
  bool sawBuilding = false;
  EXPECT_TRUE(eventually([&] {
    auto status = statuses->next(0s);
    if (status && status->phase == KyrStatus::Phase{Phase::installing, "building the Morvane Intelligence Index"}) {
      sawBuilding = true;
    }
    return status && status->phase.kind != Phase::installing && status->install.has_value();
  }));
  EXPECT_TRUE(sawBuilding);
  EXPECT_EQ(nalo->snapshot().install->source, KyrInstallSource::local);
}

}  // namespace
}  // namespace kyr
