// Starting and stopping the mothership server.
#include <gtest/gtest.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include "Tunk/registration/InMemoryLattixRegistry.h"
#include "Tunk/registration/TunkMothershipServer.h"
#include "Tunk/testing/RecordingLogger.h"
#include "Tunk/wire/LattixRegistration.h"

namespace tunk::registration {
namespace {

using namespace lattix::v1;
using testing::LogLine;
using Level = logging::TunkLogLevel;

class MothershipServerTest : public ::testing::Test {
 protected:
  std::unique_ptr<TunkMothershipServer> makeServer() {
    return std::make_unique<TunkMothershipServer>(registry, Uuid::random(), manager, logger,
                                                  security::ServerInterceptors{}, std::nullopt);
  }

  // Registers a fresh node through the server on `port`; true when accepted.
  bool registerThrough(int port, const Uuid& node) {
    wire::LattixRegistration::Client client(
        grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials()));
    RegisterRequest request;
    request.set_lattix_id(node.text());
    auto response = client.registerNode({request, {}}, wire::CallOptions::withTimeout(std::chrono::seconds(5)));
    return response.status.ok() && response.message.accepted();
  }

  std::shared_ptr<InMemoryLattixRegistry> registry = std::make_shared<InMemoryLattixRegistry>();
  std::shared_ptr<testing::RecordingLogger> logger = std::make_shared<testing::RecordingLogger>();
  std::shared_ptr<session::LattixSessionManager> manager = std::make_shared<session::LattixSessionManager>(logger);
};

TEST_F(MothershipServerTest, ASecondStartIsIgnoredAndStopEndsServing) {
  auto server = makeServer();
  EXPECT_FALSE(server->isRunning());
  server->start(0);
  ASSERT_TRUE(server->isRunning());
  const int port = *server->boundPort();
  server->start(0);
  EXPECT_EQ(server->boundPort(), port);
  EXPECT_EQ(logger->lines(), (std::vector<LogLine>{{Level::info, "TunkMothershipServer",
                                                    "gRPC server listening on port " + std::to_string(port)}}));
  EXPECT_TRUE(registerThrough(port, Uuid::random()));

  server->stop();
  EXPECT_FALSE(server->isRunning());
  EXPECT_FALSE(server->boundPort());
  EXPECT_FALSE(registerThrough(port, Uuid::random()));
  server->stop();  // stopping a stopped server does nothing
}

TEST_F(MothershipServerTest, ARestartServesTheSameRegistryOnTheNewPort) {
  auto server = makeServer();
  const Uuid first = Uuid::random(), second = Uuid::random();
  server->start(0);
  ASSERT_TRUE(registerThrough(*server->boundPort(), first));
  server->stop();
  server->start(0);
  ASSERT_TRUE(server->isRunning());
  ASSERT_TRUE(registerThrough(*server->boundPort(), second));
  EXPECT_TRUE(registry->node(first));
  EXPECT_TRUE(registry->node(second));
}

TEST_F(MothershipServerTest, APortInUseIsReportedAndTheServerStaysStopped) {
  auto holder = makeServer();
  holder->start(0);
  const int taken = *holder->boundPort();
  auto server = makeServer();
  server->start(taken);
  EXPECT_FALSE(server->isRunning());
  EXPECT_EQ(logger->lines().back(), (LogLine{Level::error, "TunkMothershipServer",
                                             "gRPC server could not listen on port " + std::to_string(taken)}));
  EXPECT_EQ(logger->countStartingWith("gRPC server listening on port " + std::to_string(taken)), 1u);
}

}  // namespace
}  // namespace tunk::registration
