// POST "/v1/availability": absent on a node that runs without a mothership
// (the real program), and, served in process with a real registration
// client against a real mothership on loopback, the state the mothership
// records, the stack's alone to report, and a refused or unreachable
// mothership answered 502 {"accepted":false}.

#include "Kyr/testing/TemporaryDirectory.h"
#include "Kyr/trust/StackMode.h"
#include "Kyr/trust/StackSecret.h"
#include "Lattix/http/middleware/StackSecretMiddleware.h"
#include "Lattix/http/routes/AvailabilityRoute.h"
#include "Lattix/testing/Eventually.h"
#include "Lattix/testing/ServerProcess.h"
#include "Tunk/registration/InMemoryLattixRegistry.h"
#include "Tunk/registration/TunkMothershipServer.h"
#include "Tunk/security/StackSecretClientInterceptor.h"
#include "Tunk/security/StackSecretServerInterceptor.h"
#include "Tunk/session/LattixSessionManager.h"
#include "Tunk/testing/ScriptedDispatcher.h"
#include "Tunk/testing/ScriptedMothership.h"
#include "Tunk/testing/RecordingLogger.h"
#include "http/server/Server.h"
#include "platform/json/Json.h"

#include <gtest/gtest.h>

namespace lattix {
namespace {

using e2e::send;
using nlohmann::json;
using tunk::registration::MothershipRegistrationClient;

const std::string morvaneSecret(64, 'a');
const std::string ormickSecret(64, 'b');

TEST(AvailabilityWithoutMothership, ANodeWithoutAMothershipHasNoAvailabilityRoute) {
  kyr::testing::TemporaryDirectory directory;
  const auto secrets = kyr::KyrHome(directory / "home").provision(std::chrono::system_clock::now());
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared" : "open");
    std::map<std::string, std::string> environment;
    if (shared) environment["KYR_HOME"] = (directory / "home").string();
    e2e::ServerProcess server(directory.path(), {"--port", "0", "--data-dir", (directory / "db").string()},
                              environment);
    const auto base = server.waitUntilServing();
    ASSERT_TRUE(base) << server.errors();
    http::HeaderFields headers;
    if (shared) headers.emplace_back(kyr::StackSecret::headerName, secrets.at(kyr::StackIdentity::stack()));
    EXPECT_EQ(send("POST", *base + "/v1/availability", R"({"accepting_storage":false})", headers).status, 404);
    EXPECT_EQ(server.terminate(), 0);
  }
}

// A mothership on loopback that knows the apps morvane and ormick, and the
// node's HTTP API serving nothing but the availability route.
class AvailabilityRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    auto keyring = std::make_shared<kyr::StackKeyring>(
        std::map<kyr::KyrApp, std::string>{{kyr::KyrApp::morvane(), morvaneSecret}, {kyr::KyrApp::ormick(), ormickSecret}});
    const auto resolver = kyr::StackMode::multiApp(keyring).grpcResolver();
    mothership = std::make_unique<tunk::registration::TunkMothershipServer>(
        registry, tunk::registration::Uuid::random(), sessions, mothershipLog,
        tunk::security::StackSecretServerInterceptor::forLocalMode(resolver, mothershipLog), resolver);
    mothership->start(0);
    ASSERT_TRUE(mothership->isRunning());
  }

  // A registration client of `node` presenting `secret`.
  std::shared_ptr<MothershipRegistrationClient> client(const std::string& secret) {
    return std::make_shared<MothershipRegistrationClient>(
        "127.0.0.1", *mothership->boundPort(), node, "127.0.0.1", 7001, 8001,
        std::make_shared<tunk::testing::ScriptedDispatcher>(&tunk::testing::ScriptedDispatcher::echo), nodeLog,
        tunk::security::ClientInterceptors{std::make_shared<tunk::security::StackSecretClientInterceptor>(secret)});
  }

  // A registered node's client, as the server starts it.
  std::shared_ptr<MothershipRegistrationClient> registered() {
    auto started = client(morvaneSecret);
    started->startHeartbeatLoop();
    EXPECT_TRUE(lattix::testing::eventually([&] { return registry->node(node).has_value(); },
                                            std::chrono::seconds(20)));
    return started;
  }

  void serve(const kyr::StackMode& stack, std::shared_ptr<MothershipRegistrationClient> registrationClient) {
    http::server::Router router;
    if (stack.isLocal()) router.use(StackSecretMiddleware(stack).middleware());
    registerAvailabilityRoute(router, std::move(registrationClient), stack);
    api = std::make_unique<http::server::Server>(std::move(router), http::server::ServerOptions{});
    api->start();
    url = "http://127.0.0.1:" + std::to_string(api->port()) + "/v1/availability";
  }

  e2e::Reply report(const std::string& body, http::HeaderFields headers = {}) {
    return send("POST", url, body, std::move(headers));
  }

  bool acceptingStorage() const { return registry->node(node).value().acceptingStorage; }

  std::shared_ptr<tunk::registration::InMemoryLattixRegistry> registry =
      std::make_shared<tunk::registration::InMemoryLattixRegistry>();
  std::shared_ptr<tunk::testing::RecordingLogger> mothershipLog = std::make_shared<tunk::testing::RecordingLogger>();
  std::shared_ptr<tunk::testing::RecordingLogger> nodeLog = std::make_shared<tunk::testing::RecordingLogger>();
  std::shared_ptr<tunk::session::LattixSessionManager> sessions =
      std::make_shared<tunk::session::LattixSessionManager>(mothershipLog);
  std::unique_ptr<tunk::registration::TunkMothershipServer> mothership;
  tunk::registration::Uuid node = tunk::registration::Uuid::random();
  std::unique_ptr<http::server::Server> api;
  std::string url;
};

TEST_F(AvailabilityRoute, TheMothershipRecordsWhatTheNodeReports) {
  serve(kyr::StackMode::open(), registered());
  ASSERT_TRUE(acceptingStorage());

  const auto off = report(R"({"accepting_storage":false,"note":"ignored"})");
  EXPECT_EQ(off.status, 200);
  EXPECT_EQ(off.body, R"({"accepted":true})");
  EXPECT_FALSE(acceptingStorage());
  EXPECT_EQ(report(R"({"accepting_storage":true})").body, R"({"accepted":true})");
  EXPECT_TRUE(acceptingStorage());

  for (const char* body : {"{}", R"({"accepting_storage":"false"})", R"({"accepting_storage":null})", "no"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(report(body).status, 400);
  }
  EXPECT_TRUE(acceptingStorage());
}

TEST_F(AvailabilityRoute, ARefusedOrUnreachableMothershipIsAnsweredBadGateway) {
  registered()->stop();
  // The node belongs to morvane: another app's secret is refused.
  serve(kyr::StackMode::open(), client(ormickSecret));
  const auto refused = report(R"({"accepting_storage":false})");
  EXPECT_EQ(refused.status, 502);
  EXPECT_EQ(refused.body, R"({"accepted":false})");
  EXPECT_TRUE(acceptingStorage());

  mothership->stop();
  const auto unreachable = report(R"({"accepting_storage":false})");
  EXPECT_EQ(unreachable.status, 502);
  EXPECT_EQ(unreachable.body, R"({"accepted":false})");
}

TEST_F(AvailabilityRoute, OnASharedStackOnlyTheStackReportsAvailability) {
  const std::string stackSecret(64, 's');
  const std::string naloSecret(64, 'n');
  serve(kyr::StackMode::multiApp(std::make_shared<kyr::StackKeyring>(kyr::StackKeyring::Secrets{
            {kyr::StackIdentity::stack(), stackSecret}, {kyr::KyrApp::nalo(), naloSecret}})),
        registered());
  const std::string header(kyr::StackSecret::headerName);

  const auto byApp = report(R"({"accepting_storage":false})", {{header, naloSecret}});
  EXPECT_EQ(byApp.status, 403);
  EXPECT_EQ(byApp.body, R"({"error":{"message":"The availability switch is the stack's, not one app's."}})");
  EXPECT_EQ(report(R"({"accepting_storage":false})").status, 401);
  EXPECT_TRUE(acceptingStorage());

  EXPECT_EQ(report(R"({"accepting_storage":false})", {{header, stackSecret}}).body, R"({"accepted":true})");
  EXPECT_FALSE(acceptingStorage());
}

}  // namespace
}  // namespace lattix
