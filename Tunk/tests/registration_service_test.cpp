// The registration service behind the mothership server, driven by a real
// gRPC client on loopback: registrations and their ownership rules,
// heartbeats, availability, and whole sessions.
#include <gtest/gtest.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include <atomic>
#include <future>

#include "Kyr/trust/StackMode.h"
#include "Tunk/registration/InMemoryLattixRegistry.h"
#include "Tunk/registration/LattixRegistrationServiceImpl.h"
#include "Tunk/registration/TunkMothershipServer.h"
#include "Tunk/security/StackSecretServerInterceptor.h"
#include "Tunk/session/LattixSessionError.h"
#include "Tunk/testing/RecordingLogger.h"
#include "Tunk/wire/LattixRegistration.h"

namespace tunk::registration {
namespace {

using namespace lattix::v1;
using namespace std::chrono_literals;
using testing::LogLine;
using testing::RecordingLogger;
using Level = logging::TunkLogLevel;
using SessionStream = wire::ClientStream<LattixSessionMessage, LattixSessionMessage>;

const std::string kMorvaneSecret(64, 'a');
const std::string kOrmickSecret(64, 'b');
const std::string kKey = "x-morvane-secret";

std::optional<security::Resolver> stackResolver() {
  auto keyring = std::make_shared<kyr::StackKeyring>(
      std::map<kyr::KyrApp, std::string>{{kyr::KyrApp::morvane(), kMorvaneSecret}, {kyr::KyrApp::ormick(), kOrmickSecret}});
  return kyr::StackMode::multiApp(keyring).grpcResolver();
}

LattixSessionMessage ping(const Uuid& node, const std::string& correlationId = "") {
  LattixSessionMessage message;
  message.set_correlation_id(correlationId);
  message.set_lattix_id(node.text());
  message.mutable_ping();
  return message;
}

class RegistrationServiceTest : public ::testing::Test {
 protected:
  void serve(bool withGate) {
    auto resolver = stackResolver();
    server = std::make_unique<TunkMothershipServer>(
        registry, mothershipId, manager, logger,
        withGate ? security::StackSecretServerInterceptor::forLocalMode(resolver, logger) : security::ServerInterceptors{},
        resolver);
    server->start(0);
    ASSERT_TRUE(server->isRunning());
    client = std::make_unique<wire::LattixRegistration::Client>(
        grpc::CreateChannel("127.0.0.1:" + std::to_string(*server->boundPort()), grpc::InsecureChannelCredentials()));
    linesBefore = logger->lines().size();
  }
  void SetUp() override { serve(true); }

  // The lines logged since the server started.
  std::vector<LogLine> newLines() const {
    auto lines = logger->lines();
    return {lines.begin() + static_cast<std::ptrdiff_t>(linesBefore), lines.end()};
  }

  wire::UnaryResponse<RegisterResponse> registerAs(const std::string& secret, const std::string& id) {
    RegisterRequest request;
    request.set_lattix_id(id);
    request.set_host("127.0.0.1");
    request.set_grpc_port(7001);
    request.set_http_port(8001);
    return client->registerNode({request, secret.empty() ? wire::Metadata{} : wire::Metadata{{kKey, secret}}});
  }

  wire::UnaryResponse<HeartbeatResponse> heartbeatAs(const std::string& secret, const std::string& id) {
    HeartbeatRequest request;
    request.set_lattix_id(id);
    return client->heartbeat({request, secret.empty() ? wire::Metadata{} : wire::Metadata{{kKey, secret}}});
  }

  std::unique_ptr<SessionStream> openSession(const std::string& secret) {
    return client->session(secret.empty() ? wire::Metadata{} : wire::Metadata{{kKey, secret}});
  }

  std::atomic<WallClock::time_point> wallClock{WallClock::time_point(std::chrono::hours(500000))};
  std::shared_ptr<InMemoryLattixRegistry> registry =
      std::make_shared<InMemoryLattixRegistry>([this] { return wallClock.load(); });
  std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
  std::shared_ptr<session::LattixSessionManager> manager = std::make_shared<session::LattixSessionManager>(logger);
  Uuid mothershipId = Uuid::random();
  Uuid node = Uuid::random();
  std::unique_ptr<TunkMothershipServer> server;
  std::unique_ptr<wire::LattixRegistration::Client> client;
  std::size_t linesBefore = 0;
};

TEST_F(RegistrationServiceTest, AMalformedNodeIdIsDeclinedWithoutAnyCheck) {
  auto response = registerAs(kMorvaneSecret, "not-a-uuid");
  ASSERT_TRUE(response.status.ok());
  EXPECT_FALSE(response.message.accepted());
  EXPECT_EQ(response.message.mothership_id(), mothershipId.text());
  auto heartbeat = heartbeatAs(kMorvaneSecret, node.text().substr(1));
  ASSERT_TRUE(heartbeat.status.ok());
  EXPECT_FALSE(heartbeat.message.alive());
  EXPECT_FALSE(registry->node(node));
  EXPECT_TRUE(newLines().empty());
}

TEST_F(RegistrationServiceTest, ANodeIdBelongsToTheAppThatRegisteredIt) {
  std::string lower = node.text();
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  auto registered = registerAs(kMorvaneSecret, lower);
  ASSERT_TRUE(registered.status.ok());
  EXPECT_TRUE(registered.message.accepted());
  EXPECT_EQ(registered.message.mothership_id(), mothershipId.text());
  ASSERT_EQ(newLines().size(), 1u);
  EXPECT_EQ(newLines()[0], (LogLine{Level::info, "LattixRegistration",
                                    "Registered Lattix " + node.text() + " for morvane at 127.0.0.1 grpc:7001 http:8001"}));
  EXPECT_EQ(registry->node(node)->app, "morvane");

  for (auto status : {registerAs(kOrmickSecret, node.text()).status, heartbeatAs(kOrmickSecret, node.text()).status}) {
    EXPECT_EQ(status.error_code(), grpc::StatusCode::PERMISSION_DENIED);
    EXPECT_EQ(status.error_message(), "Lattix " + node.text() + " belongs to another app");
  }
  const std::string refusal = newLines()[1].message;
  EXPECT_TRUE(refusal.starts_with("LattixRegistration: refused Register for Lattix " + node.text() +
                                  " from ipv4:127.0.0.1:"))
      << refusal;
  EXPECT_TRUE(refusal.ends_with(" — the node belongs to morvane, the caller is ormick")) << refusal;
  EXPECT_EQ(registry->node(node)->app, "morvane");

  // The owner registers again: a fresh record.
  registry->updateNodeAvailability(node, false);
  wallClock = wallClock.load() + 30s;
  ASSERT_TRUE(registerAs(kMorvaneSecret, node.text()).message.accepted());
  EXPECT_TRUE(registry->node(node)->acceptingStorage);
  EXPECT_EQ(registry->node(node)->lastSeen, wallClock.load());
}

TEST_F(RegistrationServiceTest, WithoutTheGateTheServiceRefusesCallersWithoutAKnownSecret) {
  server.reset();
  serve(false);
  auto refused = heartbeatAs("", node.text());
  EXPECT_EQ(refused.status.error_code(), grpc::StatusCode::UNAUTHENTICATED);
  EXPECT_EQ(refused.status.error_message(), "Missing or unknown x-morvane-secret");
  ASSERT_EQ(newLines().size(), 1u);
  EXPECT_TRUE(newLines()[0].message.starts_with("LattixRegistration: refused Heartbeat for Lattix " + node.text() +
                                                " from ipv4:127.0.0.1:"));
  EXPECT_TRUE(newLines()[0].message.ends_with(" — the stack secret names no app"));

  // A well-formed id the registry does not know is alive.
  auto known = heartbeatAs(kMorvaneSecret, node.text());
  ASSERT_TRUE(known.status.ok());
  EXPECT_TRUE(known.message.alive());
}

TEST_F(RegistrationServiceTest, TheGateRefusesCallsWithoutSecretBeforeTheService) {
  auto refused = registerAs("", node.text());
  EXPECT_EQ(refused.status.error_code(), grpc::StatusCode::UNAUTHENTICATED);
  EXPECT_EQ(refused.status.error_message(), "Missing or unknown x-morvane-secret");
  ASSERT_EQ(newLines().size(), 1u);
  EXPECT_TRUE(newLines()[0].message.starts_with("StackSecret: refused lattix.v1.LattixRegistration/Register from "
                                                "ipv4:127.0.0.1:"));
  auto session = openSession("");
  session->write(ping(node));
  EXPECT_FALSE(session->read());
  EXPECT_EQ(session->finish().error_code(), grpc::StatusCode::UNAUTHENTICATED);
}

TEST_F(RegistrationServiceTest, AvailabilityUpdatesReachTheRegistry) {
  ASSERT_TRUE(registerAs(kMorvaneSecret, node.text()).message.accepted());
  AvailabilityUpdateRequest request;
  request.set_lattix_id(node.text());
  request.set_accepting_storage(false);
  auto response = client->updateAvailability({request, {{kKey, kMorvaneSecret}}});
  ASSERT_TRUE(response.status.ok());
  EXPECT_TRUE(response.message.acknowledged());
  EXPECT_FALSE(registry->node(node)->acceptingStorage);
  EXPECT_EQ(newLines().back(),
            (LogLine{Level::info, "LattixRegistration", "Lattix " + node.text() + " availability → acceptingStorage=false"}));
}

TEST_F(RegistrationServiceTest, ASessionCarriesRequestsAndPingsUntilTheNodeClosesItsSide) {
  ASSERT_TRUE(registerAs(kMorvaneSecret, node.text()).message.accepted());
  auto session = openSession(kMorvaneSecret);
  ASSERT_TRUE(session->write(ping(node, "first-ping")));
  std::optional<LattixSessionMessage> pong = session->read();
  ASSERT_TRUE(pong);
  EXPECT_TRUE(pong->has_pong());
  EXPECT_EQ(pong->correlation_id(), "first-ping");
  EXPECT_EQ(pong->lattix_id(), "");
  EXPECT_TRUE(manager->hasSession(node));

  // A request goes down the stream and its answer comes back.
  LattixSessionMessage request;
  request.mutable_stats_request();
  auto answered = std::async(std::launch::async, [&] { return manager->request(request, node, 30); });
  std::optional<LattixSessionMessage> received = session->read();
  ASSERT_TRUE(received && received->has_stats_request());
  LattixSessionMessage answer;
  answer.set_correlation_id(received->correlation_id());
  answer.mutable_stats_response();
  ASSERT_TRUE(session->write(answer));
  EXPECT_TRUE(answered.get().has_stats_response());

  // A ping in the middle counts as a heartbeat and is answered.
  wallClock = wallClock.load() + 120s;
  ASSERT_TRUE(session->write(ping(node, "later")));
  pong = session->read();
  ASSERT_TRUE(pong && pong->has_pong());
  EXPECT_EQ(pong->correlation_id(), "later");
  EXPECT_EQ(registry->node(node)->lastSeen, wallClock.load());

  // The node ends its side: the waiting request fails, the call ends OK.
  auto waiting = std::async(std::launch::async, [&] { return manager->request(request, node, 30); });
  ASSERT_TRUE(session->read());
  session->writesDone();
  EXPECT_THROW(waiting.get(), session::RequestCancelled);
  EXPECT_FALSE(session->read());
  EXPECT_TRUE(session->finish().ok());
  EXPECT_FALSE(manager->hasSession(node));
  const std::vector<std::string> expected{"Session opened for Lattix " + node.text(),
                                          "← Lattix " + node.text() + " delivered statsResponse",
                                          "Lattix " + node.text() + " closed its send side cleanly",
                                          "Session closed for Lattix " + node.text()};
  for (const auto& line : expected) EXPECT_EQ(logger->count(line), 1u) << line;
}

TEST_F(RegistrationServiceTest, ASessionMustOpenWithAPingOfAWellFormedId) {
  ASSERT_TRUE(registerAs(kMorvaneSecret, node.text()).message.accepted());
  const std::size_t before = logger->lines().size();
  LattixSessionMessage pong;
  pong.set_lattix_id(node.text());
  pong.mutable_pong();
  LattixSessionMessage badId = ping(node);
  badId.set_lattix_id("nope");
  for (const auto& first : {pong, badId}) {
    auto session = openSession(kMorvaneSecret);
    session->write(first);
    EXPECT_FALSE(session->read());
    EXPECT_TRUE(session->finish().ok());
  }
  EXPECT_FALSE(manager->hasSession(node));
  EXPECT_EQ(logger->lines().size(), before);
}

TEST_F(RegistrationServiceTest, AnAppMustRegisterItsNodeBeforeItsSession) {
  auto early = openSession(kMorvaneSecret);
  early->write(ping(node));
  EXPECT_FALSE(early->read());
  const grpc::Status refused = early->finish();
  EXPECT_EQ(refused.error_code(), grpc::StatusCode::FAILED_PRECONDITION);
  EXPECT_EQ(refused.error_message(), "Register Lattix " + node.text() + " before opening its session");
  EXPECT_TRUE(logger->countStartingWith("LattixSession: refused a session for unregistered Lattix " + node.text() +
                                        " from morvane at ipv4:127.0.0.1:") == 1);

  ASSERT_TRUE(registerAs(kMorvaneSecret, node.text()).message.accepted());
  auto session = openSession(kMorvaneSecret);
  session->write(ping(node));
  EXPECT_TRUE(session->read());
  session->writesDone();
  EXPECT_FALSE(session->read());
  EXPECT_TRUE(session->finish().ok());
}

TEST_F(RegistrationServiceTest, ASecondSessionIsRefusedWhileTheFirstKeepsWorking) {
  ASSERT_TRUE(registerAs(kMorvaneSecret, node.text()).message.accepted());
  auto first = openSession(kMorvaneSecret);
  first->write(ping(node));
  ASSERT_TRUE(first->read());

  auto second = openSession(kMorvaneSecret);
  second->write(ping(node));
  EXPECT_FALSE(second->read());
  const grpc::Status refused = second->finish();
  EXPECT_EQ(refused.error_code(), grpc::StatusCode::ALREADY_EXISTS);
  EXPECT_EQ(refused.error_message(), "Lattix " + node.text() + " already has a live session; retry after it closes");
  EXPECT_EQ(logger->countStartingWith("LattixSession: Refused a second session for Lattix " + node.text() +
                                      " from ipv4:127.0.0.1:"),
            1u);

  ASSERT_TRUE(first->write(ping(node, "still")));
  auto pong = first->read();
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->correlation_id(), "still");
  first->writesDone();
  first->read();
  EXPECT_TRUE(first->finish().ok());
}

TEST_F(RegistrationServiceTest, ARequestThatCannotBeWrittenEndsTheSessionAtOnce) {
  ASSERT_TRUE(registerAs(kMorvaneSecret, node.text()).message.accepted());
  auto session = openSession(kMorvaneSecret);
  session->write(ping(node));
  ASSERT_TRUE(session->read());

  LattixSessionMessage unwritable;
  unwritable.mutable_search_request()->set_owner_id(std::string("\xff\xfe", 2));  // not UTF-8
  auto waiting = std::async(std::launch::async, [&] { return manager->request(unwritable, node, 300); });
  ASSERT_EQ(waiting.wait_for(20s), std::future_status::ready);
  EXPECT_THROW(waiting.get(), session::RequestCancelled);
  EXPECT_EQ(logger->countStartingWith("LattixSession: writer task error for Lattix " + node.text() + ": "), 1u);
  EXPECT_TRUE(logger->waitFor("Session closed for Lattix " + node.text()));
  EXPECT_FALSE(session->read());
  EXPECT_EQ(session->finish().error_code(), grpc::StatusCode::CANCELLED);
  EXPECT_FALSE(manager->hasSession(node));
}

TEST(RegistrationServiceWithoutMetadataTest, CallersWithoutMetadataPresentNoSecret) {
  auto registry = std::make_shared<InMemoryLattixRegistry>();
  auto logger = std::make_shared<RecordingLogger>();
  auto manager = std::make_shared<session::LattixSessionManager>(logger);
  RegisterRequest request;
  request.set_lattix_id(Uuid::random().text());

  LattixRegistrationServiceImpl open(registry, Uuid::random(), manager, logger, std::nullopt);
  EXPECT_TRUE(open.registerNode(request).accepted());

  LattixRegistrationServiceImpl shared(registry, Uuid::random(), manager, logger, stackResolver());
  try {
    shared.registerNode(request);
    FAIL() << "registered without a secret";
  } catch (const wire::RpcError& error) {
    EXPECT_EQ(error.code(), grpc::StatusCode::UNAUTHENTICATED);
    EXPECT_STREQ(error.what(), "Missing or unknown x-morvane-secret");
  }
}

}  // namespace
}  // namespace tunk::registration
