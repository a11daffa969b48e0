// The index instance against the real memory service: an app joined to a
// stack (stand-in service programs) files, recalls, inspects and forgets its
// records in a real `KyrServer lattix` over the gRPC wire, which reads the
// port and the app's secret from that Lattix's stack home.
#include "KyrIndex/KyrLaneInspector.h"
#include "KyrIndex/testing/IndexHarness.h"

#include "Kyr/home/KyrConfig.h"
#include "Lattix/testing/ServerProcess.h"
#include "http/testing/VendorStandIn.h"

#include <gtest/gtest.h>

namespace kyr {
namespace {

using testing::IndexHarness;
using testing::TripNote;

class LattixEndToEndTest : public ::testing::Test {
 protected:
  LattixEndToEndTest() {
    stack.timings.filingTimeout = KyrInstance::Timings{}.filingTimeout;
    vendor.serveLetterEmbeddings();
    lattixHome.provision(std::chrono::system_clock::now());
    KyrConfig config;
    config.lattix.grpcPort = testing::freePort();
    config.write(lattixHome);
    server = std::make_unique<lattix::e2e::ServerProcess>(
        lattixDirectory.path(),
        std::vector<std::string>{"--port", "0", "--grpc-port", std::to_string(*config.lattix.grpcPort),
                                 "--graph-backend", "keyword", "--data-dir", (lattixDirectory / "db").string()},
        std::map<std::string, std::string>{{"LATTIX_MISTRAL_BASE_URL", vendor.baseUrl()},
                                           {"MISTRAL_API_KEY", "test-key"},
                                           {"KYR_HOME", lattixHome.root().string()}});
  }

  void SetUp() override { ASSERT_TRUE(server->waitUntilServing()) << server->errors(); }

  std::shared_ptr<PosixLattixWire> wire(const KyrApp& app) const {
    return std::make_shared<PosixLattixWire>(lattixHome, StackIdentity(app));
  }

  IndexHarness stack;
  http::testing::VendorStandIn vendor;
  testing::TemporaryDirectory lattixDirectory;
  KyrHome lattixHome{lattixDirectory / "home"};
  std::unique_ptr<lattix::e2e::ServerProcess> server;
};

TEST_F(LattixEndToEndTest, RecordsAreFiledRecalledInspectedAndForgotten) {
  const auto nalo = stack.joined(std::nullopt, wire(KyrApp::nalo()));
  EXPECT_EQ(nalo->remember({TripNote("lisbon", "Tram 28 climbs through Alfama past the cathedral"),
                            TripNote("porto", "Port cellars line the river in Gaia")}),
            2);

  const auto matches = nalo->recall<TripNote>("tram through Alfama", std::vector<std::string>{"travel"}, 5);
  ASSERT_FALSE(matches.empty());
  EXPECT_EQ(matches[0].value, TripNote("lisbon", "Tram 28 climbs through Alfama past the cathedral"));
  EXPECT_EQ(matches[0].hit.groupID, "nalo-travel");

  const auto inspection = KyrLaneInspector::inspect(KyrApp::nalo(), nalo->owner(), lattixHome, 10);
  ASSERT_EQ(inspection.groups.size(), 1u);
  EXPECT_EQ(inspection.groups[0].id, "nalo-travel");
  EXPECT_EQ(inspection.groups[0].documents, 2);
  ASSERT_EQ(inspection.sample.size(), 2u);
  for (const auto& sample : inspection.sample) EXPECT_TRUE(sample.idMatches) << sample.documentID;
  EXPECT_TRUE(inspection.sampledAll);

  nalo->forget({TripNote("porto", "")});
  EXPECT_EQ(KyrLaneInspector::inspect(KyrApp::nalo(), nalo->owner(), lattixHome, 10).sample.size(), 1u);
  EXPECT_EQ(nalo->forgetGroups({"travel"}), (KyrInstance::Forgotten{{"travel"}, 1}));
  EXPECT_TRUE(nalo->recall("tram", std::nullopt, std::nullopt, 5).hits.empty());
}

TEST_F(LattixEndToEndTest, ALattixThatCannotBeReachedOrRefusesTheAppIsReported) {
  // Nothing listens where this home's configuration points.
  testing::TemporaryDirectory elsewhere;
  const KyrHome closed(elsewhere / "home");
  KyrConfig config;
  config.lattix.grpcPort = testing::freePort();
  config.write(closed);
  const auto unreachable = stack.joined(std::nullopt, std::make_shared<PosixLattixWire>(closed, KyrApp::nalo()));
  try {
    unreachable->forget(std::vector<std::string>{"nalo/note/a"});
    FAIL();
  } catch (const KyrInstanceError& error) {
    EXPECT_EQ(error.kind(), KyrInstanceError::Kind::notReady) << error.what();
  }

  // An app with no secret in Lattix's home is refused by Lattix.
  lattixHome.unregister(KyrApp::nalo());
  const auto stranger = stack.joined(std::nullopt, wire(KyrApp::nalo()));
  try {
    stranger->remember({TripNote("a", "sea")});
    FAIL();
  } catch (const KyrInstanceError& error) {
    EXPECT_EQ(error.kind(), KyrInstanceError::Kind::refused) << error.what();
  }
}

}  // namespace
}  // namespace kyr
