// The node registration client against a real mothership server and against
// a scripted one, all on loopback: registration, heartbeats, sessions with
// requests answered by a dispatcher, refusals, stalls and reconnects. The
// client's clock is moved by hand.
#include <gtest/gtest.h>

#include <future>
#include <random>

#include "Kyr/trust/StackMode.h"
#include "Tunk/registration/InMemoryLattixRegistry.h"
#include "Tunk/registration/MothershipRegistrationClient.h"
#include "Tunk/registration/TunkMothershipServer.h"
#include "Tunk/security/StackSecretServerInterceptor.h"
#include "Tunk/session/LattixQueryClient.h"
#include "Tunk/session/LattixSessionError.h"
#include <grpcpp/server_builder.h>
#include <grpcpp/security/server_credentials.h>
#include "Tunk/testing/ManualTimers.h"
#include "Tunk/testing/ScriptedDispatcher.h"
#include "Tunk/testing/ScriptedMothership.h"
#include "Tunk/testing/RecordingLogger.h"

namespace tunk::registration {
namespace {

using namespace lattix::v1;
using namespace std::chrono_literals;
using testing::ManualTimers;
using testing::RecordingLogger;
using testing::ScriptedDispatcher;
using testing::ScriptedMothership;

const std::string kMorvaneSecret(64, 'a');
const std::string kOrmickSecret(64, 'b');
const std::string kPrefix = "MothershipRegistrationClient: ";

template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Moves the clock in steps of `step` until `condition` holds (at most `limit`).
template <class Condition>
bool advanceUntil(ManualTimers& timers, std::chrono::seconds step, Condition condition,
                  std::chrono::seconds limit = 120s) {
  for (auto moved = 0s; moved <= limit; moved += step) {
    if (eventually(condition, 200ms)) return true;
    timers.advance(step);
  }
  return condition();
}

std::shared_ptr<ScriptedDispatcher> echoingDispatcher() {
  return std::make_shared<ScriptedDispatcher>(&ScriptedDispatcher::echo);
}

class NodeClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto keyring = std::make_shared<kyr::StackKeyring>(std::map<kyr::KyrApp, std::string>{
        {kyr::KyrApp::morvane(), kMorvaneSecret}, {kyr::KyrApp::ormick(), kOrmickSecret}});
    auto resolver = kyr::StackMode::multiApp(keyring).grpcResolver();
    server = std::make_unique<TunkMothershipServer>(
        registry, mothershipId, manager, serverLogger,
        security::StackSecretServerInterceptor::forLocalMode(resolver, serverLogger), resolver);
    server->start(0);
    ASSERT_TRUE(server->isRunning());
    port = *server->boundPort();
  }

  std::unique_ptr<MothershipRegistrationClient> makeClient(const std::string& secret,
                                                           std::shared_ptr<SessionRequestHandling> dispatcher,
                                                           int mothershipPort = 0) {
    return std::make_unique<MothershipRegistrationClient>(
        "127.0.0.1", mothershipPort ? mothershipPort : port, node, "127.0.0.1", 7001, 8001, std::move(dispatcher),
        nodeLogger, security::ClientInterceptors{std::make_shared<security::StackSecretClientInterceptor>(secret)},
        nodeTimers);
  }

  std::size_t registrations() const { return serverLogger->countStartingWith("Registered Lattix " + node.text()); }

  std::shared_ptr<InMemoryLattixRegistry> registry = std::make_shared<InMemoryLattixRegistry>();
  std::shared_ptr<RecordingLogger> serverLogger = std::make_shared<RecordingLogger>();
  std::shared_ptr<RecordingLogger> nodeLogger = std::make_shared<RecordingLogger>();
  std::shared_ptr<ManualTimers> managerTimers = std::make_shared<ManualTimers>();
  std::shared_ptr<ManualTimers> nodeTimers = std::make_shared<ManualTimers>();
  std::shared_ptr<session::LattixSessionManager> manager =
      std::make_shared<session::LattixSessionManager>(serverLogger, managerTimers);
  session::LattixQueryClient queries{manager};
  Uuid mothershipId = Uuid::random();
  Uuid node = Uuid::random();
  std::unique_ptr<TunkMothershipServer> server;
  int port = 0;
};

TEST_F(NodeClientTest, ANodeRegistersHoldsItsSessionAndAnswersRequests) {
  auto client = makeClient(kMorvaneSecret, echoingDispatcher());
  client->startHeartbeatLoop();
  ASSERT_TRUE(eventually([&] { return manager->hasSession(node); }));

  const std::optional<LattixNode> record = registry->node(node);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->app, "morvane");
  EXPECT_EQ(record->host, "127.0.0.1");
  EXPECT_EQ(record->grpcPort, 7001);
  EXPECT_EQ(record->httpPort, 8001);

  LattixNode target(node, "", 0, 0, {}, true, std::nullopt);
  queries.search(LattixSearchRequest(), target);
  queries.stats(LattixStatsRequest(), target);

  for (const std::string& line : {"registered with mothership " + mothershipId.text(),
                                  std::string("session stream opened — sending initial ping"),
                                  std::string("initial ping sent — stream active"),
                                  std::string("onResponse handler entered"), std::string("← pong []")}) {
    EXPECT_TRUE(nodeLogger->waitFor(kPrefix + line)) << line;
  }
  // Quib may hold an answer before the node has logged its write.
  for (std::string line : {"← Quib request searchRequest [", "dispatch complete searchRequest [",
                           "→ Quib searchResponse [", "→ Quib write complete searchResponse [",
                           "→ Quib write complete statsResponse ["}) {
    EXPECT_TRUE(nodeLogger->waitForPrefix(kPrefix + line)) << line;
    EXPECT_EQ(nodeLogger->countStartingWith(kPrefix + line), 1u) << line;
  }
  EXPECT_EQ(registrations(), 1u);
}

TEST_F(NodeClientTest, HeartbeatsAndPingsKeepTheirIntervalsAndWrittenPingsPreventAStall) {
  std::atomic<WallClock::time_point> wallClock{WallClock::now()};
  registry = std::make_shared<InMemoryLattixRegistry>([&] { return wallClock.load(); });
  server = std::make_unique<TunkMothershipServer>(registry, mothershipId, manager, serverLogger,
                                                  security::ServerInterceptors{}, std::nullopt);
  server->start(0);
  port = *server->boundPort();
  auto client = makeClient("", echoingDispatcher());
  client->startHeartbeatLoop();
  ASSERT_TRUE(eventually([&] { return manager->hasSession(node); }));
  ASSERT_TRUE(nodeTimers->waitForPending(3));  // heartbeat, ping, stall watch
  ASSERT_TRUE(nodeLogger->waitFor(kPrefix + "← pong []"));

  // The first heartbeat 15 s after the start, not before.
  wallClock = wallClock.load() + 1h;
  nodeTimers->advance(14s);
  std::this_thread::sleep_for(100ms);
  EXPECT_NE(registry->node(node)->lastSeen, wallClock.load());
  nodeTimers->advance(1s);
  EXPECT_TRUE(eventually([&] { return registry->node(node)->lastSeen == wallClock.load(); }));

  // The next ping 30 s after the handler started; each one is answered.
  nodeTimers->advance(15s);
  EXPECT_TRUE(nodeLogger->waitFor(kPrefix + "← pong []", 2));
  EXPECT_TRUE(nodeLogger->waitFor(kPrefix + "→ Quib write complete ping []"));

  // Nothing arrives from Quib for 60 s but the pings are written: no stall.
  for (int i = 0; i < 12; ++i) {
    nodeTimers->advance(5s);
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(nodeLogger->countStartingWith(kPrefix + "no message from Quib"), 0u);
  EXPECT_TRUE(manager->hasSession(node));
}

TEST_F(NodeClientTest, AnswersLeaveInTheOrderTheirHandlingFinished) {
  std::promise<void> releaseFirst, releaseSecond;
  std::shared_future<void> first = releaseFirst.get_future().share(), second = releaseSecond.get_future().share();
  auto dispatcher = std::make_shared<ScriptedDispatcher>([&](const LattixSessionMessage& request) {
    (request.search_request().owner_id() == "first" ? first : second).wait();
    return ScriptedDispatcher::echo(request);
  });
  auto client = makeClient(kMorvaneSecret, dispatcher);
  client->startHeartbeatLoop();
  ASSERT_TRUE(eventually([&] { return manager->hasSession(node); }));

  LattixNode target(node, "", 0, 0, {}, true, std::nullopt);
  LattixSearchRequest firstRequest, secondRequest;
  firstRequest.set_owner_id("first");
  secondRequest.set_owner_id("second");
  auto firstAnswer = std::async(std::launch::async, [&] { return queries.search(firstRequest, target); });
  auto secondAnswer = std::async(std::launch::async, [&] { return queries.search(secondRequest, target); });
  ASSERT_TRUE(eventually([&] { return dispatcher->handled().size() == 2; }));

  releaseSecond.set_value();
  EXPECT_EQ(secondAnswer.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(firstAnswer.wait_for(50ms), std::future_status::timeout);
  releaseFirst.set_value();
  firstAnswer.get();
  secondAnswer.get();

  ASSERT_TRUE(nodeLogger->waitForPrefix(kPrefix + "→ Quib write complete searchResponse", 2));
  std::vector<std::string> written;
  for (const auto& message : nodeLogger->messages()) {
    if (message.starts_with(kPrefix + "→ Quib write complete searchResponse")) written.push_back(message);
  }
  ASSERT_EQ(written.size(), 2u);
  std::string secondId;
  for (const auto& handled : dispatcher->handled()) {
    if (handled.search_request().owner_id() == "second") secondId = handled.correlation_id().substr(0, 8);
  }
  EXPECT_EQ(written[0], kPrefix + "→ Quib write complete searchResponse [" + secondId + "]");
}

TEST_F(NodeClientTest, ARequestTheDispatcherCannotAnswerTimesOut) {
  auto dispatcher = std::make_shared<ScriptedDispatcher>([](const LattixSessionMessage&) { return std::nullopt; });
  auto client = makeClient(kMorvaneSecret, dispatcher);
  client->startHeartbeatLoop();
  ASSERT_TRUE(eventually([&] { return manager->hasSession(node); }));

  LattixNode target(node, "", 0, 0, {}, true, std::nullopt);
  auto answer = std::async(std::launch::async, [&] { return queries.documents({}, target); });
  ASSERT_TRUE(nodeLogger->waitForPrefix(kPrefix + "dispatch returned nil for documentsRequest ["));
  EXPECT_EQ(nodeLogger->countStartingWith(kPrefix + "→ Quib documents"), 0u);
  managerTimers->advance(30s);
  try {
    answer.get();
    FAIL() << "answered";
  } catch (const session::LattixSessionError& error) {
    EXPECT_EQ(error.kind(), session::LattixSessionError::Kind::timeout);
  }
}

TEST_F(NodeClientTest, RefusalsAreLoggedAndRetriedEveryFiveSeconds) {
  struct Case {
    std::string name;
    std::string secret;
    std::function<void()> prepare;
    std::string line;
  };
  const std::vector<Case> cases{
      {"unknown secret", "wrong", [] {},
       kPrefix +
           "mothership refused the stack secret — this node presents its launcher's MORVANE_STACK_SECRET; a one-app "
           "stack needs the same value in both processes, a shared ~/.dov stack must know it as secrets/<app>. "
           "Retrying in 5 s"},
      {"another app's node", kOrmickSecret,
       [&] { registry->registerNode(LattixNode(node, "h", 1, 2, {}, true, "morvane")); },
       kPrefix +
           "mothership refused this node — its id is registered to another app, or this peer isn't loopback; "
           "retrying in 5 s (Lattix " + node.text() + " belongs to another app)"},
  };
  for (const Case& refusal : cases) {
    nodeLogger = std::make_shared<RecordingLogger>();
    refusal.prepare();
    auto client = makeClient(refusal.secret, echoingDispatcher());
    client->startHeartbeatLoop();
    ASSERT_TRUE(nodeLogger->waitFor(refusal.line)) << refusal.name;
    EXPECT_TRUE(advanceUntil(*nodeTimers, 5s, [&] { return nodeLogger->count(refusal.line) >= 2; })) << refusal.name;
    EXPECT_FALSE(manager->hasSession(node));
    EXPECT_EQ(nodeLogger->countStartingWith(kPrefix + "session ended"), 0u);
  }
}

TEST_F(NodeClientTest, ASessionStillHeldByTheMothershipIsRetriedAfterRegisteringAgain) {
  auto stale = manager->openSession(node);
  auto client = makeClient(kMorvaneSecret, echoingDispatcher());
  client->startHeartbeatLoop();
  const std::string line = kPrefix +
                           "mothership still holds a live session for this node id — another Lattix with the same "
                           "id, or one it hasn't reaped yet; retrying in 5 s (Lattix " +
                           node.text() + " already has a live session; retry after it closes)";
  ASSERT_TRUE(nodeLogger->waitFor(line));
  EXPECT_EQ(registrations(), 1u);

  manager->closeSession(stale.handle);
  ASSERT_TRUE(advanceUntil(*nodeTimers, 5s, [&] { return manager->hasSession(node); }));
  EXPECT_EQ(registrations(), 2u);
}

TEST_F(NodeClientTest, ANodeReconnectsWhenTheMothershipComesBack) {
  auto client = makeClient(kMorvaneSecret, echoingDispatcher());
  client->startHeartbeatLoop();
  ASSERT_TRUE(eventually([&] { return manager->hasSession(node); }));

  server->stop();
  ASSERT_TRUE(nodeLogger->waitForPrefix(kPrefix + "session ended — "));
  EXPECT_FALSE(manager->hasSession(node));
  server->start(port);
  ASSERT_TRUE(server->isRunning());
  ASSERT_TRUE(advanceUntil(*nodeTimers, 5s, [&] { return manager->hasSession(node); }));
  EXPECT_EQ(registrations(), 2u);
}

TEST_F(NodeClientTest, StopEndsTheSessionAndEveryLoop) {
  auto client = makeClient(kMorvaneSecret, echoingDispatcher());
  client->startHeartbeatLoop();
  ASSERT_TRUE(eventually([&] { return manager->hasSession(node); }));
  client->stop();
  EXPECT_TRUE(eventually([&] { return !manager->hasSession(node); }));
  const auto lastSeen = registry->node(node)->lastSeen;
  nodeTimers->advance(60s);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(registrations(), 1u);
  EXPECT_EQ(registry->node(node)->lastSeen, lastSeen);
  EXPECT_EQ(nodeLogger->countStartingWith(kPrefix + "session ended"), 0u);

  // The loops may be started again.
  client->startHeartbeatLoop();
  EXPECT_TRUE(eventually([&] { return manager->hasSession(node); }));
}

TEST_F(NodeClientTest, AnAnswerThatCannotBeWrittenEndsTheSession) {
  auto dispatcher = std::make_shared<ScriptedDispatcher>([](const LattixSessionMessage& request) {
    LattixSessionMessage answer = *ScriptedDispatcher::echo(request);
    answer.mutable_search_response()->add_results()->set_document_id(std::string("\xc3\x28", 2));  // not UTF-8
    return answer;
  });
  auto client = makeClient(kMorvaneSecret, dispatcher);
  client->startHeartbeatLoop();
  ASSERT_TRUE(eventually([&] { return manager->hasSession(node); }));

  LattixNode target(node, "", 0, 0, {}, true, std::nullopt);
  EXPECT_THROW(queries.search({}, target), session::RequestCancelled);  // at once, not after 30 s
  EXPECT_TRUE(nodeLogger->waitForPrefix(kPrefix + "requestProducer write error — "));
  EXPECT_TRUE(nodeLogger->waitForPrefix(kPrefix + "session ended — "));
  EXPECT_TRUE(advanceUntil(*nodeTimers, 5s, [&] { return registrations() == 2 && manager->hasSession(node); }));
}

TEST_F(NodeClientTest, ARequestAboveTheRuntimesDefaultReceiveLimitReachesTheDispatcher) {
  auto client = makeClient(kMorvaneSecret, echoingDispatcher());
  client->startHeartbeatLoop();
  ASSERT_TRUE(eventually([&] { return manager->hasSession(node); }));

  // Index requests are packed up to 16 MiB; random bytes defeat compression.
  std::string metadata(16 << 20, '\0');
  std::mt19937_64 random(11);
  for (char& byte : metadata) byte = static_cast<char>(random());
  LattixSessionMessage request;
  request.mutable_index_request()->add_items()->set_metadata(metadata);
  auto answer = std::async(std::launch::async, [&] { return manager->request(request, node, 30); });
  ASSERT_TRUE(nodeLogger->waitForPrefix(kPrefix + "← Quib request indexRequest ["));
  EXPECT_EQ(answer.get().payload_case(), LattixSessionMessage::kPong);  // the echo of an unknown kind
  EXPECT_EQ(nodeLogger->countStartingWith(kPrefix + "response stream error"), 0u);
}

TEST_F(NodeClientTest, ANodeStartedBeforeItsMothershipWaitsForItToListen) {
  server->stop();
  auto client = makeClient(kMorvaneSecret, echoingDispatcher());
  client->startHeartbeatLoop();
  ASSERT_TRUE(nodeTimers->waitForPending(1));
  nodeTimers->advance(15s);
  EXPECT_TRUE(nodeLogger->waitForPrefix(kPrefix + "out-of-band heartbeat failed — UNAVAILABLE"));
  // Register waits for the connection instead of failing at once.
  EXPECT_EQ(nodeLogger->countStartingWith(kPrefix + "session ended"), 0u);

  server->start(port);
  ASSERT_TRUE(server->isRunning());
  EXPECT_TRUE(eventually([&] { return manager->hasSession(node); }, 60s));
  EXPECT_EQ(registrations(), 1u);
  EXPECT_EQ(nodeLogger->countStartingWith(kPrefix + "session ended"), 0u);
}

TEST_F(NodeClientTest, AvailabilityUpdatesAreSentOnceAndReportWhetherTheMothershipTookThem) {
  auto client = makeClient(kMorvaneSecret, echoingDispatcher());
  client->startHeartbeatLoop();
  ASSERT_TRUE(eventually([&] { return manager->hasSession(node); }));
  EXPECT_TRUE(client->sendAvailabilityUpdate(false));
  EXPECT_FALSE(registry->node(node)->acceptingStorage);
  EXPECT_EQ(nodeLogger->count(kPrefix + "availability updated — accepting_storage=false"), 1u);
  client->stop();

  // Another app may not speak for this node.
  auto impostor = makeClient(kOrmickSecret, echoingDispatcher());
  EXPECT_FALSE(impostor->sendAvailabilityUpdate(true));
  EXPECT_FALSE(registry->node(node)->acceptingStorage);
  EXPECT_EQ(nodeLogger->countStartingWith(kPrefix + "availability update failed — PERMISSION_DENIED"), 1u);

  server->stop();
  auto orphan = makeClient(kMorvaneSecret, echoingDispatcher(), port);
  EXPECT_FALSE(orphan->sendAvailabilityUpdate(false));
  EXPECT_EQ(nodeLogger->countStartingWith(kPrefix + "availability update failed — UNAVAILABLE"), 1u);
}

// Against a mothership whose behaviour the test scripts.
class ScriptedNodeClientTest : public ::testing::Test {
 protected:
  ScriptedNodeClientTest() {
    mothership.registerMethods(router);
    grpc::ServerBuilder builder;
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
    builder.RegisterCallbackGenericService(&router);
    server = builder.BuildAndStart();
  }
  ~ScriptedNodeClientTest() override { server->Shutdown(std::chrono::system_clock::now()); }

  std::unique_ptr<MothershipRegistrationClient> makeClient(std::shared_ptr<SessionRequestHandling> dispatcher) {
    return std::make_unique<MothershipRegistrationClient>("127.0.0.1", port, node, "127.0.0.1", 7001, 8001,
                                                          std::move(dispatcher), logger, security::ClientInterceptors{},
                                                          timers);
  }

  ScriptedMothership mothership;
  wire::ServiceRouter router;
  int port = 0;
  std::unique_ptr<grpc::Server> server;
  std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
  std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
  Uuid node = Uuid::random();
};

TEST_F(ScriptedNodeClientTest, ARejectedRegistrationIsRetriedWithoutASession) {
  mothership.accept = false;
  auto client = makeClient(echoingDispatcher());
  client->startHeartbeatLoop();
  const std::string line = kPrefix + "registration rejected (invalid lattix ID?)";
  ASSERT_TRUE(logger->waitFor(line));
  EXPECT_TRUE(advanceUntil(*timers, 5s, [&] { return mothership.registrations >= 2; }));
  EXPECT_TRUE(logger->waitFor(line, 2));
  EXPECT_EQ(mothership.sessions, 0);
}

TEST_F(ScriptedNodeClientTest, EachRefusalOfTheSessionHasItsLine) {
  struct Case {
    grpc::StatusCode code;
    std::string message;
    logging::TunkLogLevel level;
    std::string line;
  };
  const std::vector<Case> cases{
      {grpc::StatusCode::FAILED_PRECONDITION, "Register first", logging::TunkLogLevel::warning,
       kPrefix + "mothership doesn't know this node yet — re-registering in 5 s (Register first)"},
      {grpc::StatusCode::UNAUTHENTICATED, "Missing or unknown x-morvane-secret", logging::TunkLogLevel::error,
       kPrefix + "mothership refused the stack secret — this node presents its launcher's MORVANE_STACK_SECRET; a "
                 "one-app stack needs the same value in both processes, a shared ~/.dov stack must know it as "
                 "secrets/<app>. Retrying in 5 s"},
      {grpc::StatusCode::INTERNAL, "boom", logging::TunkLogLevel::warning,
       kPrefix + "session ended — INTERNAL: boom"},
  };
  for (const Case& refusal : cases) {
    mothership.setScript([&](auto& requests, auto&, wire::CallContext&) {
      requests.read();
      throw wire::RpcError(refusal.code, refusal.message);
    });
    const int before = mothership.registrations;
    auto client = makeClient(echoingDispatcher());
    client->startHeartbeatLoop();
    ASSERT_TRUE(logger->waitFor(refusal.line)) << refusal.line;
    EXPECT_TRUE(advanceUntil(*timers, 5s, [&] { return mothership.registrations >= before + 2; })) << refusal.line;
    client->stop();
    for (const auto& line : logger->lines()) {
      if (line.message == refusal.line) {
        EXPECT_EQ(line.level, refusal.level) << refusal.line;
      }
    }
  }
}

TEST_F(ScriptedNodeClientTest, TheStreamOpensWithAPingAndEveryPayloadButAPongIsDispatched) {
  std::promise<LattixSessionMessage> firstMessage;
  mothership.setScript([&](auto& requests, auto& responses, wire::CallContext&) {
    firstMessage.set_value(requests.read().value_or(LattixSessionMessage()));
    LattixSessionMessage empty;
    empty.set_correlation_id("0123456789ab");
    responses.write(empty);
    LattixSessionMessage ping;
    ping.set_correlation_id("quib-ping");
    ping.mutable_ping();
    responses.write(ping);
    // Once the answer to its ping is in, Quib closes its side.
    while (std::optional<LattixSessionMessage> message = requests.read()) {
      if (message->correlation_id() == "quib-ping") break;
    }
  });
  auto dispatcher = echoingDispatcher();
  auto client = makeClient(dispatcher);
  client->startHeartbeatLoop();

  const LattixSessionMessage first = firstMessage.get_future().get();
  EXPECT_TRUE(first.has_ping());
  EXPECT_EQ(first.correlation_id(), "");
  EXPECT_EQ(first.lattix_id(), node.text());

  for (std::string line : {"response stream ended cleanly (Quib closed its send side)",
                                  "onResponse defer — pingTask cancelled, outgoing finished",
                                  "requestProducer outgoing channel finished", "pingTask ended"}) {
    EXPECT_TRUE(logger->waitFor(kPrefix + line)) << line;
  }
  EXPECT_EQ(logger->count(kPrefix + "← message with no payload [01234567]"), 1u);
  ASSERT_EQ(dispatcher->handled().size(), 1u);
  EXPECT_TRUE(dispatcher->handled()[0].has_ping());
  EXPECT_EQ(logger->count(kPrefix + "← Quib request ping [quib-pin] — dispatching"), 1u);
  EXPECT_EQ(logger->countStartingWith(kPrefix + "session ended"), 0u);

  mothership.setScript([](auto& requests, auto&, wire::CallContext& context) {
    requests.read();
    ScriptedMothership::holdUntilCancelled(context);
  });
  EXPECT_TRUE(advanceUntil(*timers, 5s, [&] { return mothership.registrations >= 2; }));
}

TEST_F(ScriptedNodeClientTest, ASessionWithNeitherMessagesNorCompletedWritesIsTornDown) {
  // Quib sends one request and then never reads again, so the node's large
  // answer cannot be written.
  mothership.setScript([](auto& requests, auto& responses, wire::CallContext& context) {
    requests.read();
    LattixSessionMessage request;
    request.set_correlation_id("stalling");
    request.mutable_search_request();
    responses.write(request);
    ScriptedMothership::holdUntilCancelled(context);
  });
  // Random bytes: gzip must not shrink the answer below the flow window.
  std::string noise(40 << 20, '\0');
  std::mt19937_64 random(7);
  for (char& byte : noise) byte = static_cast<char>(random());
  auto dispatcher = std::make_shared<ScriptedDispatcher>([noise](const LattixSessionMessage& request) {
    LattixSessionMessage answer = *ScriptedDispatcher::echo(request);
    auto* response = answer.mutable_search_response();
    response->GetReflection()->MutableUnknownFields(response)->AddLengthDelimited(99, noise);
    return answer;
  });
  auto client = makeClient(dispatcher);
  client->startHeartbeatLoop();
  ASSERT_TRUE(logger->waitForPrefix(kPrefix + "→ Quib searchResponse [stalling]"));

  const std::string stall =
      kPrefix + "no message from Quib in 45s — tearing down session to force reconnect";
  ASSERT_TRUE(advanceUntil(*timers, 5s, [&] { return logger->count(stall) == 1; }, 60s)) << [&] {
    std::string all;
    for (const auto& line : logger->messages()) all += line + "\n";
    return all;
  }();
  EXPECT_TRUE(logger->waitFor(kPrefix + "session ended — SessionStalledError()"));
  EXPECT_TRUE(advanceUntil(*timers, 5s, [&] { return mothership.registrations >= 2; }));
}

}  // namespace
}  // namespace tunk::registration
