#include "Kyr/client/KyrClient.h"

#include "Kyr/home/Text.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "http/client/Url.h"
#include "http/testing/StandInServer.h"

#include <gtest/gtest.h>

namespace kyr {
namespace {

using namespace std::chrono_literals;
using http::testing::ScriptedAnswer;
using http::testing::StandInServer;
using testing::TemporaryDirectory;

// A home whose Quib and Lattix are one loopback stand-in.
class ClientTest : public ::testing::Test {
 protected:
  ClientTest() {
    config.quib.httpPort = service.port();
    config.lattix.httpPort = service.port();
  }

  KyrClient client() const { return KyrClient(KyrApp::nalo(), home, config); }

  TemporaryDirectory directory;
  KyrHome home{directory / "home"};
  StandInServer service;
  KyrConfig config;
};

TEST_F(ClientTest, BaseURLsComeFromTheConfiguration) {
  KyrClient defaults(KyrApp::nalo(), home);
  EXPECT_EQ(defaults.quibBaseURL(), "http://127.0.0.1:47080");
  EXPECT_EQ(defaults.lattixBaseURL(), "http://127.0.0.1:47081");
  KyrConfig onlyLattix;
  onlyLattix.lattix.httpPort = 9100;
  KyrClient configured(KyrApp::nalo(), home, onlyLattix);
  EXPECT_EQ(configured.quibBaseURL(), "http://127.0.0.1:47080");
  EXPECT_EQ(configured.lattixBaseURL(), "http://127.0.0.1:9100");
}

TEST_F(ClientTest, WithoutASecretNothingIsChallengedAndRequestsGoOutBare) {
  EXPECT_EQ(client().health(1s).quib, StackVerdict::down());
  EXPECT_FALSE(client().lattixHealth(1s).embedder);
  EXPECT_EQ(service.requestCount(), 0u);
  service.answer("GET", "/v1/stats", ScriptedAnswer::json("", 401));
  try {
    client().stats();
    FAIL();
  } catch (const KyrClientError& error) {
    EXPECT_EQ(std::string(error.what()), "the stack refused the secret presented (401)");
  }
  EXPECT_FALSE(service.requests().at(0).header("X-Morvane-Secret"));
}

TEST_F(ClientTest, PresentsTheSecretAndReadsStatistics) {
  std::string secret = home.ensureSecret(KyrApp::nalo());
  service.answer("GET", "/v1/stats",
                 ScriptedAnswer::json(R"({"lane":"","documents":0,"groups":0,"owners":0,"entities":0,)"
                                      R"("relationships":0,"top_entities":[],"lanes":null,"extra":1})"));
  EXPECT_EQ(client().stats(), KyrStats::empty());
  EXPECT_EQ(service.requests().at(0).header("X-Morvane-Secret"), secret);

  service.answer(
      "GET", "/v1/lattixs",
      ScriptedAnswer::json(R"({"nodes":[{"lattix_id":"n1","host":"127.0.0.1","grpc_port":1,"http_port":2,)"
                           R"("last_seen":"2026-03-01T10:00:00Z","is_active":true,"accepting_storage":false}]})"));
  auto nodes = client().lattixs();
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].lattixId, "n1");
  EXPECT_FALSE(nodes[0].app);
  EXPECT_EQ(platform::json::encode(nodes[0]).find("\"app\""), std::string::npos);
}

TEST_F(ClientTest, TurnsAnswersIntoItsErrors) {
  home.ensureSecret(KyrApp::nalo());
  struct Case {
    ScriptedAnswer answer;
    std::string text;
  };
  std::string long404(1000, 'x');
  std::vector<Case> cases = {
      {ScriptedAnswer::json("", 500), "the stack answered 500: "},
      {ScriptedAnswer::text(long404, 404), "the stack answered 404: " + long404.substr(0, 300)},
      {ScriptedAnswer::json("", 204), ""},
      {ScriptedAnswer::json("{}", 302).withHeader("Location", "http://example.com/"), "the stack answered 302: {}"},
  };
  for (auto& row : cases) {
    service.answerOnce("GET", "/v1/stats", row.answer);
    try {
      client().stats();
      FAIL() << row.text;
    } catch (const KyrClientError& error) {
      if (row.text.empty()) {
        EXPECT_EQ(error.kind(), KyrClientError::Kind::decoding);
      } else {
        EXPECT_EQ(std::string(error.what()), row.text);
      }
    }
  }
  service.answerOnce("GET", "/v1/lattixs", ScriptedAnswer::json("{}"));
  EXPECT_THROW(client().lattixs(), KyrClientError);
}

TEST_F(ClientTest, AsksOnlyThisMachineAndSendsTheSecretOnlyTo127001) {
  home.ensureSecret(KyrApp::nalo());
  http::Request request;
  request.url = "http://example.com:80/v1/stats";
  try {
    client().perform(request);
    FAIL();
  } catch (const KyrClientError& error) {
    EXPECT_EQ(std::string(error.what()), "example.com is not this machine; the stack is only ever asked on loopback");
  }
  request.url = "not a url";
  EXPECT_THROW(client().perform(request), KyrClientError);
  service.answer("GET", "/v1/stats", ScriptedAnswer::json("{}"));
  request.url = "http://LOCALHOST:" + std::to_string(service.port()) + "/v1/stats";
  EXPECT_EQ(client().perform(request), "{}");
  EXPECT_FALSE(service.requests().back().header("X-Morvane-Secret"));
  EXPECT_EQ(KyrClient::hostOf("http://[::1]:80/x"), "[::1]");
}

TEST_F(ClientTest, AsksForModelStatesSixteenAtATime) {
  EXPECT_TRUE(client().models({}).empty());
  EXPECT_EQ(service.requestCount(), 0u);
  auto embedding = KyrModels::entry(KyrModels::Role::embedding);
  std::vector<KyrModels::Entry> entries(17, embedding);
  std::string lowered = text::lowercased(embedding.id);
  service.answer(
      "GET", "/v1/providers/local/models",
      ScriptedAnswer::json(R"({"models":[{"id":")" + lowered +
                           R"(","state":"downloading"},)"
                           R"({"id":"x/y","state":"Installed"},{"id":"x/z","state":"failed","reason":"r"}]})"));
  auto states = client().models(entries);
  ASSERT_EQ(service.requestCount(), 2u);
  EXPECT_EQ(service.requests().at(1).target,
            "/v1/providers/local/models?ids=" + http::percentEncodeSegment(embedding.id));
  ASSERT_EQ(states.size(), 6u);
  EXPECT_EQ(states[0].disk, (KyrModelState::Disk{KyrModelState::Disk::Kind::downloading}));
  EXPECT_EQ(states[0].entry, embedding);
  EXPECT_FALSE(states[0].isInstalled());
  EXPECT_EQ(states[1].disk, (KyrModelState::Disk{KyrModelState::Disk::Kind::unknown, std::nullopt, "Installed"}));
  EXPECT_FALSE(states[1].entry);
  EXPECT_EQ(states[2].disk.text, "r");

  service.answer("POST", "/v1/providers/local/warm", ScriptedAnswer::json("{}"));
  client().warm("x/y", false);
  auto warmed = service.requests().back();
  EXPECT_EQ(nlohmann::json::parse(warmed.body), (nlohmann::json{{"model", "x/y"}, {"load", false}}));
  EXPECT_EQ(warmed.header("Content-Type"), "application/json");
}

}  // namespace
}  // namespace kyr
