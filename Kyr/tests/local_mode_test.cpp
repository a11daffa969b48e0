#include "Kyr/supervisor/KyrLocal.h"

#include "Kyr/home/FileLock.h"
#include "Kyr/home/PrivateFile.h"
#include "Kyr/home/RunRecord.h"
#include "Kyr/supervisor/LaunchSpecs.h"
#include "Kyr/supervisor/ManagedServer.h"
#include "Kyr/supervisor/ProcessProbe.h"
#include "Kyr/supervisor/RelaunchError.h"
#include "Kyr/testing/ServiceStack.h"
#include "Kyr/testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace kyr {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::TemporaryDirectory;

class LocalModeTest : public ::testing::Test {
 protected:
  LocalModeTest() {
    home.provision(std::chrono::system_clock::now());
    lattixPorts = testing::configureFreePorts(home).second;
  }

  // Starts Lattix of the stand-in as a supervisor would, leaving its records.
  ServerHandle startLattix() {
    auto spec = LaunchSpecs::lattix(home, std::nullopt, testing::stubServer(), std::nullopt, LattixLaunchOptions{},
                                    std::nullopt, KyrApp::nalo(), {{"PATH", "/usr/bin:/bin"}});
    ManagedServer server(spec, *home.readSecret(KyrApp::nalo()), KyrApp::nalo(), nullptr, nullptr,
                         testing::quickServerTimings());
    return server.ensureRunning(10s);
  }

  TemporaryDirectory directory;
  KyrHome home{directory / "home"};
  testing::ServiceGuard guard{home};
  KyrPorts lattixPorts;
};

TEST_F(LocalModeTest, AnswersForThePortAndStopsAndStartsItsService) {
  EXPECT_FALSE(KyrLocal::role(home, lattixPorts.http));
  ServerHandle handle = startLattix();
  std::int64_t port = lattixPorts.http;
  EXPECT_EQ(KyrLocal::role(home, port), LaunchSpec::Role::lattix);
  EXPECT_EQ(KyrLocal::running(home, port)->pid, handle.pid);
  EXPECT_TRUE(KyrLocal::startable(home, port));
  EXPECT_EQ(KyrLocal::log(home, port), home.lattixLogFile().string());
  EXPECT_EQ(KyrLocal::locate(port), home);
  EXPECT_FALSE(KyrLocal::locate(port, handle.pid, "/somewhere/else"));

  {
    FileLock held(home.startLockFile());
    ASSERT_TRUE(held.tryLock());
    try {
      KyrLocal::stop(home, port, 1s, 0s);
      FAIL();
    } catch (const RelaunchError& error) {
      EXPECT_EQ(std::string(error.what()), "another launcher is starting or stopping it");
    }
    EXPECT_TRUE(ProcessProbe::isAlive(handle.pid));
  }
  EXPECT_TRUE(KyrLocal::stop(home, port, 1s, 1s));
  EXPECT_TRUE(eventually([&] { return !ProcessProbe::isAlive(handle.pid); }));
  EXPECT_FALSE(KyrLocal::running(home, port));
  EXPECT_FALSE(KyrLocal::stop(home, port, 1s, 1s));

  // The stand-in carries no signature, so only an unchecked policy starts it.
  EXPECT_THROW(KyrLocal::start(home, port, KyrApp::nalo(), {}, SignaturePolicy::standard()), RelaunchError);
  ProcessStamp started = KyrLocal::start(home, port, KyrApp::nalo(), {}, SignaturePolicy::unchecked());
  EXPECT_TRUE(ProcessProbe::isRunning(started));
  EXPECT_EQ(KyrLocal::running(home, port), started);
}

TEST_F(LocalModeTest, ResetRemovesWhatTheStackRebuilds) {
  startLattix();
  std::vector<std::filesystem::path> plan = KyrReset::plan(home);
  EXPECT_EQ(plan, (std::vector<std::filesystem::path>{home.kyrBinDirectory(), home.kyrRunDirectory(),
                                                      home.kyrLeasesDirectory(), home.layoutFile()}));
  KyrReset::apply(home, plan);
  EXPECT_TRUE(KyrReset::plan(home).empty());
  EXPECT_TRUE(PrivateFile::exists(home.kyrConfigFile()));
  EXPECT_TRUE(home.readSecret(KyrApp::nalo()));
  KyrReset::apply(home, {});
}

}  // namespace
}  // namespace kyr
