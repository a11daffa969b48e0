// The real `KyrServer quib` program: start-up, the stack gate, the health
// challenge, and memory nodes registering with it.

#include "Kyr/home/KyrHome.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "Kyr/trust/StackHealth.h"
#include "Kyr/trust/StackSecret.h"
#include "Lattix/testing/Eventually.h"
#include "Lattix/testing/ServerProcess.h"
#include "platform/ids/Uuid.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>

namespace quib {
namespace {

using kyr::testing::TemporaryDirectory;
using lattix::e2e::send;
using lattix::e2e::ServerProcess;
using lattix::e2e::Service;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// The keys of a JSON object text, in order.
std::vector<std::string> keys(const std::string& body) {
  const auto object = nlohmann::ordered_json::parse(body);
  std::vector<std::string> names;
  for (auto item = object.begin(); item != object.end(); ++item) names.push_back(item.key());
  return names;
}

std::string secretHeader() { return std::string(kyr::StackSecret::headerName); }

TEST(QuibServerOpenStack, ServesHealthWithoutAStackAndAnswersCrossOriginCallers) {
  TemporaryDirectory directory;
  ServerProcess server(directory.path(), {"--port", "0", "--data-dir", (directory / "db").string()}, {},
                       Service::quib);
  const auto base = server.waitUntilServing();
  ASSERT_TRUE(base) << server.output() << server.errors();

  for (const http::HeaderFields& headers :
       {http::HeaderFields{}, http::HeaderFields{{std::string(kyr::StackSecret::nonceHeaderName), kyr::StackSecret::nonce()},
                                                 {std::string(kyr::StackSecret::appHeaderName), "kyr"}}}) {
    const auto health = send("GET", *base + "/health", std::nullopt, headers);
    ASSERT_EQ(health.status, 200);
    EXPECT_EQ(keys(health.body), (std::vector<std::string>{"status", "timestamp", "stack", "contract"}));
    const auto answer = nlohmann::json::parse(health.body);
    EXPECT_EQ(answer["status"], "healthy");
    EXPECT_EQ(answer["stack"], "open");
    EXPECT_EQ(answer["contract"], 1);
    EXPECT_TRUE(std::regex_match(answer["timestamp"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
  }

  const auto preflight = send("OPTIONS", *base + "/v1/chat/completions", std::nullopt,
                              {{"Origin", "https://example.org"}, {"Access-Control-Request-Method", "POST"}},
                              {"Access-Control-Allow-Origin", "Access-Control-Allow-Methods"});
  EXPECT_EQ(preflight.status, 204);
  EXPECT_EQ(preflight.headers.at("Access-Control-Allow-Origin"), "*");
  EXPECT_THAT(preflight.headers.at("Access-Control-Allow-Methods").value_or(""), HasSubstr("DELETE"));

  for (const char* path : {"/health/", "/healthz", "/HEALTH"}) {
    EXPECT_EQ(send("GET", *base + path).status, 404) << path;
  }
  EXPECT_THAT(server.output(), HasSubstr("Stack: open (no stack secret)"));
  EXPECT_THAT(server.output(), HasSubstr(R"("msg":"VLM mode: disabled","service":"Start-up","event":"Startup")"));
  EXPECT_EQ(server.terminate(), 0);
}

class QuibServerSharedStack : public ::testing::Test {
 protected:
  QuibServerSharedStack()
      : secrets(kyr::KyrHome(directory / "home").provision(std::chrono::system_clock::now())),
        server(directory.path(), {"--port", "0"}, {{"KYR_HOME", (directory / "home").string()}}, Service::quib) {
    base = server.waitUntilServing().value_or("");
    port = base.substr(base.rfind(':') + 1);
  }

  TemporaryDirectory directory;
  kyr::KyrHome::Secrets secrets;
  ServerProcess server;
  std::string base;
  std::string port;
};

TEST_F(QuibServerSharedStack, AdmitsOnlyLoopbackRequestsWithAKnownSecret) {
  ASSERT_FALSE(base.empty()) << server.output() << server.errors();
  const std::string stack = secrets.at(kyr::StackIdentity::stack());
  const struct {
    const char* what;
    std::string path;
    http::HeaderFields headers;
    int status;
  } cases[] = {
      {"health needs nothing", "/health", {{"Host", "192.168.1.5:8080"}}, 200},
      {"a foreign authority", "/v1/nothing", {{secretHeader(), stack}, {"Host", "192.168.1.5:8080"}}, 421},
      {"another loopback name is not 127.0.0.1", "/v1/nothing", {{secretHeader(), stack}, {"Host", "0.0.0.0:8080"}}, 421},
      {"no secret", "/v1/nothing", {}, 401},
      {"an empty secret", "/v1/nothing", {{secretHeader(), ""}}, 401},
      {"a wrong secret", "/v1/nothing", {{secretHeader(), kyr::StackSecret::generate()}}, 401},
      {"the stack's secret over LOCALHOST", "/v1/nothing", {{secretHeader(), stack}, {"Host", "LOCALHOST:" + port}}, 404},
      {"an app's secret over [::1]", "/v1/nothing", {{secretHeader(), secrets.at(kyr::KyrApp::nalo())}, {"Host", "[::1]:" + port}}, 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto reply = send("GET", base + c.path, std::nullopt, c.headers);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (c.status == 421) {
      EXPECT_EQ(reply.body, R"({"error":{"message":"This server answers on loopback only"}})");
    }
    if (c.status == 401) {
      EXPECT_EQ(reply.body, R"({"error":{"message":"Missing or wrong X-Morvane-Secret"}})");
    }
  }
}

TEST_F(QuibServerSharedStack, ProvesItsSecretToAHealthChallenge) {
  ASSERT_FALSE(base.empty()) << server.output() << server.errors();
  const std::string nonce = kyr::StackSecret::nonce();
  const struct {
    const char* what;
    std::optional<std::string> app;
    std::optional<kyr::StackIdentity> provedFor;
  } cases[] = {
      {"the stack, written in capitals with blanks", "  KYR ", kyr::StackIdentity::stack()},
      {"an app", "nalo", kyr::StackIdentity(kyr::KyrApp::nalo())},
      {"no identity named", std::nullopt, std::nullopt},
      {"an app without a secret", "someapp", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    http::HeaderFields headers{{std::string(kyr::StackSecret::nonceHeaderName), nonce}};
    if (c.app) headers.emplace_back(std::string(kyr::StackSecret::appHeaderName), *c.app);
    const auto reply = send("GET", base + "/health", std::nullopt, headers);
    ASSERT_EQ(reply.status, 200);
    const auto answer = nlohmann::json::parse(reply.body);
    EXPECT_EQ(answer["stack"], "proof");
    if (!c.provedFor) {
      EXPECT_FALSE(answer.contains("proof")) << reply.body;
      EXPECT_FALSE(answer.contains("app")) << reply.body;
      continue;
    }
    EXPECT_EQ(answer["app"], c.provedFor->rawValue());
    EXPECT_TRUE(kyr::StackChallenge::verdict(200, reply.body, nonce, secrets.at(*c.provedFor), c.provedFor).isOurs());
  }
}

TEST(QuibServerStartUp, RefusesARelativeStackHome) {
  TemporaryDirectory directory;
  ServerProcess server(directory.path(), {"--port", "0"}, {{"KYR_HOME", "relative/home"}}, Service::quib);
  EXPECT_EQ(server.waitForExit(), 1);
  EXPECT_THAT(server.output() + server.errors(), HasSubstr("KYR_HOME: "));
  EXPECT_THAT(server.output(), ::testing::Not(HasSubstr("Storage root")));
}

TEST(QuibServerStartUp, TakesTheDataDirectoryFromItsSettingOnlyWhenNotEmpty) {
  TemporaryDirectory directory;
  const auto configured = directory / "configured";
  for (const auto& [value, expected] : std::vector<std::pair<std::string, std::filesystem::path>>{
           {configured.string(), configured}, {"", directory / "Documents" / "quib-db"}}) {
    ServerProcess server(directory.path(), {"--port", "0"}, {{"QUIB_DATA_DIR", value}}, Service::quib);
    ASSERT_TRUE(server.waitUntilServing()) << server.errors();
    EXPECT_THAT(server.output(), HasSubstr("Storage root: " + expected.string()));
    EXPECT_EQ(std::filesystem::status(expected).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_TRUE(std::filesystem::exists(expected / "node-id"));
    server.terminate();
  }
}

TEST(QuibServerNodes, AMemoryNodeRegistersWithTheRunningService) {
  TemporaryDirectory directory;
  std::filesystem::create_directories(directory / "quib");
  ServerProcess quib(directory / "quib", {"--port", "0", "--data-dir", (directory / "quib" / "db").string()}, {},
                     Service::quib);
  ASSERT_TRUE(quib.waitUntilServing()) << quib.errors();
  std::smatch match;
  const std::string output = quib.output();
  ASSERT_TRUE(std::regex_search(output, match, std::regex(R"(Lattix gRPC enabled on port (\d+))"))) << output;

  const auto nodeId = platform::ids::Uuid::random();
  std::filesystem::create_directories(directory / "node");
  ServerProcess node(directory / "node",
                     {"--port", "0", "--graph-backend", "keyword", "--node-id", nodeId.text(), "--data-dir",
                      (directory / "node" / "db").string(), "--mothership-host", "127.0.0.1",
                      "--mothership-grpc-port", match[1].str()},
                     {{"MISTRAL_API_KEY", "test-key"}});
  ASSERT_TRUE(node.waitUntilServing()) << node.errors();
  EXPECT_TRUE(lattix::testing::eventually(
      [&] { return quib.output().find("Registered Lattix " + nodeId.text()) != std::string::npos; }, 20s))
      << quib.output();

  // Statistics ask the registered node; a caller gets ten of them a minute.
  const auto base = quib.waitUntilServing().value_or("");
  for (int i = 0; i < 10; ++i) {
    const auto stats = send("GET", base + "/v1/stats");
    ASSERT_EQ(stats.status, 200) << stats.body;
    const auto answer = nlohmann::json::parse(stats.body);
    EXPECT_EQ(answer["documents"], 0);
    EXPECT_EQ(answer["publicGroupCount"], 0);
    EXPECT_FALSE(answer.contains("lane")) << "an open stack has no lanes";
  }
  EXPECT_EQ(send("GET", base + "/v1/stats").status, 429);
}

}  // namespace
}  // namespace quib
