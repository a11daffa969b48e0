// What the gate and the health route make of a connection from another
// machine. A shared stack's server listens on loopback only, so such a peer
// cannot reach the real program; the router is driven with the peer address
// the server would report.

#include "Kyr/home/KyrHome.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "Kyr/trust/StackSecret.h"
#include "Lattix/http/RouteTable.h"
#include "Lattix/providers/embedding/EmbeddingModelProvider.h"
#include "Lattix/providers/extraction/KeywordGraphExtractionProvider.h"
#include "Lattix/files/FilePersistence.h"
#include "platform/json/Json.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

namespace lattix {
namespace {

using kyr::testing::TemporaryDirectory;

http::server::Request get(const std::string& path) {
  http::server::Request request;
  request.method = "GET";
  request.target = path;
  request.path = path;
  return request;
}

class GateForPeers : public ::testing::Test {
 protected:
  GateForPeers() : secrets(kyr::KyrHome(directory / "home").provision(std::chrono::system_clock::now())) {
    const auto mode = kyr::StackMode::lattix({{"KYR_HOME", (directory / "home").string()}});
    GraphExtractorGate::Configuration keywords;
    keywords.inner = std::make_shared<KeywordGraphExtractionProvider>();
    keywords.keywords = keywords.inner;
    keywords.logger = spdlog::default_logger();
    FilePersistence::configure((directory / "db").string());
    configureRoutes(router, RouteServices{mode, std::make_shared<Database>(), std::make_shared<const LaneResolver>(mode, nullptr),
                                          std::make_shared<EmbeddingModelProvider>(spdlog::default_logger()),
                                          std::make_shared<GraphExtractorGate>(std::move(keywords)), nullptr,
                                          spdlog::default_logger()});
  }

  http::server::Response handle(const std::string& peer, http::server::Request request) {
    request.headers.set("Host", "127.0.0.1:8081");
    http::server::Context context(http::server::Peer{peer, 50000});
    return router.handle(request, context);
  }

  TemporaryDirectory directory;
  kyr::KyrHome::Secrets secrets;
  http::server::Router router;
};

TEST_F(GateForPeers, TheRightSecretFromAnotherMachineIsRefused) {
  auto request = get("/v1/stats");
  request.headers.set(std::string(kyr::StackSecret::headerName), secrets.at(kyr::StackIdentity::stack()));
  EXPECT_EQ(handle("192.168.1.5", request).status, 421);
  EXPECT_EQ(handle("::ffff:127.0.0.1", request).status, 200);
}

TEST_F(GateForPeers, TheHealthChallengeIsAnsweredOnlyToLoopbackPeers) {
  auto request = get("/health");
  request.headers.set(std::string(kyr::StackSecret::nonceHeaderName), kyr::StackSecret::nonce());
  request.headers.set(std::string(kyr::StackSecret::appHeaderName), "kyr");

  const auto remote = platform::json::parse(handle("192.168.1.5", request).body);
  EXPECT_EQ(remote["status"], "healthy");
  EXPECT_EQ(remote["stack"], "proof");
  EXPECT_FALSE(remote.contains("proof"));

  const auto local = platform::json::parse(handle("127.0.0.1", request).body);
  EXPECT_TRUE(local.contains("proof"));
}

}  // namespace
}  // namespace lattix
