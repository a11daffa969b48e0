// The extraction gate's default busy-apps source: the busy marks of the stack
// home that KYR_HOME names, with real processes holding them.
#include "Kyr/supervisor/KyrBusy.h"
#include "Kyr/supervisor/ProcessProbe.h"
#include "Kyr/testing/SleepingChild.h"
#include "Lattix/providers/extraction/GraphExtractorGate.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "Lattix/testing/Eventually.h"
#include "Lattix/testing/CapturedLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

namespace lattix {
namespace {

using namespace std::chrono_literals;
using kyr::testing::SleepingChild;
using testing::CapturedLog;
using testing::eventually;
using kyr::testing::TemporaryDirectory;

// Points KYR_HOME at a fresh home for the life of the test.
class BusyAppsTest : public ::testing::Test {
 protected:
  BusyAppsTest() { ::setenv("KYR_HOME", directory.path().c_str(), 1); }
  ~BusyAppsTest() override { ::unsetenv("KYR_HOME"); }

  TemporaryDirectory directory;
  kyr::KyrBusy busy{kyr::KyrHome(directory.path())};
};

class FixedModel final : public GraphExtracting {
 public:
  GraphPayload extract(const std::vector<std::string>&, spdlog::logger&) override {
    return {{{"model", "concept"}}, {}};
  }
  std::optional<std::string> respond(const std::string&, const std::string&, std::int64_t, spdlog::logger&) override {
    return "answer";
  }
};

TEST_F(BusyAppsTest, LiveBusyAppsNamesTheAppsWithMarksOfRunningProcesses) {
  const auto source = GraphExtractorGate::liveBusyApps();
  EXPECT_TRUE(source().empty());

  SleepingChild generating, gone;
  const auto now = std::chrono::system_clock::now();
  busy.hold(kyr::KyrApp::ormick(), kyr::KyrBusy::lifetime, *kyr::ProcessProbe::stamp(generating.pid()), now - 1s);
  busy.hold(kyr::KyrApp::morvane(), kyr::KyrBusy::lifetime, *kyr::ProcessProbe::stamp(gone.pid()), now - 2s);
  busy.hold(kyr::KyrApp::nalo(), kyr::KyrBusy::lifetime, kyr::ProcessProbe::current(), now);
  gone.stop();

  EXPECT_EQ(source(), (std::vector<std::string>{"ormick", "nalo"}));
  busy.release(kyr::KyrApp::nalo(), kyr::ProcessProbe::current());
  generating.stop();
  EXPECT_TRUE(source().empty());
}

TEST_F(BusyAppsTest, AnOnDeviceReadingWaitsWhileAnotherAppIsBusy) {
  CapturedLog log;
  GraphExtractorGate::Configuration configuration;  // the default busy-apps source
  configuration.inner = std::make_shared<FixedModel>();
  configuration.backend = GraphExtractorGate::Backend::mlx;
  configuration.model = "small-model";
  configuration.logger = log.logger();
  configuration.idleRelease = 0;
  configuration.pollInterval = 20ms;
  GraphExtractorGate gate(std::move(configuration));

  SleepingChild generating;
  busy.hold(kyr::KyrApp::nalo(), kyr::KyrBusy::lifetime, *kyr::ProcessProbe::stamp(generating.pid()),
            std::chrono::system_clock::now());
  auto reading = std::async(std::launch::async, [&] { return gate.extract({"text"}, *log); });
  ASSERT_TRUE(eventually([&] { return gate.state().yieldingTo == std::vector<std::string>{"nalo"}; }));
  EXPECT_NE(log.text().find("Graph extraction waits for nalo to finish generating (0 waiting)"), std::string::npos);
  EXPECT_EQ(reading.wait_for(50ms), std::future_status::timeout);

  generating.stop();  // the holder is gone: its mark no longer counts
  ASSERT_EQ(reading.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(reading.get().entities.at(0).name, "model");
  EXPECT_TRUE(gate.state().yieldingTo.empty());
}

}  // namespace
}  // namespace lattix
