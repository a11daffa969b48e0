// The gate in front of the real service's routes: secrets on a shared stack,
// loopback-only cross-origin answers on an open one, and the health
// challenge.

#include "Kyr/home/KyrHome.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "Kyr/trust/StackHealth.h"
#include "Kyr/trust/StackSecret.h"
#include "Lattix/testing/ServerProcess.h"
#include "http/testing/LoopbackConnection.h"
#include "platform/json/Json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lattix {
namespace {

using kyr::testing::TemporaryDirectory;
using lattix::e2e::send;
using lattix::e2e::ServerProcess;

// The status of `method path` sent to `base` with no Host field at all.
int statusWithoutHost(const std::string& base, boost::beast::http::verb method, const std::string& path) {
  http::testing::LoopbackConnection connection(static_cast<std::uint16_t>(std::stoi(base.substr(base.rfind(':') + 1))));
  auto request = http::testing::makeRequest(method, path, "{}");
  request.erase(boost::beast::http::field::host);
  return connection.roundTrip(request).result_int();
}

class SharedStackServer : public ::testing::Test {
 protected:
  SharedStackServer()
      : secrets(kyr::KyrHome(directory / "home").provision(std::chrono::system_clock::now())),
        server(directory.path(), {"--port", "0"}, {{"KYR_HOME", (directory / "home").string()}}) {
    base = server.waitUntilServing().value_or("");
    port = base.substr(base.rfind(':') + 1);
  }

  TemporaryDirectory directory;
  kyr::KyrHome::Secrets secrets;
  ServerProcess server;
  std::string base;
  std::string port;
};

TEST_F(SharedStackServer, AdmitsOnlyLoopbackAddressedRequestsWithAKnownSecret) {
  ASSERT_FALSE(base.empty()) << server.errors();
  const std::string stack = secrets.at(kyr::StackIdentity::stack());
  const std::string secret(kyr::StackSecret::headerName);
  const struct {
    const char* what;
    std::string method;
    std::string path;
    http::HeaderFields headers;
    int status;
  } cases[] = {
      {"health needs nothing", "GET", "/health", {{"Host", "192.168.1.5:8081"}}, 200},
      {"a public search read reaches the route", "POST", "/v1/search", {{"Host", "192.168.1.5:8081"}}, 400},
      {"a public read is POST only", "GET", "/v1/search", {}, 401},
      {"a foreign authority without secret", "GET", "/v1/search", {{"Host", "192.168.1.5:8081"}}, 421},
      {"a trailing slash is no public read", "POST", "/v1/search/", {}, 401},
      {"an empty secret", "POST", "/v1/search", {{secret, ""}}, 401},
      {"a wrong secret", "GET", "/v1/stats", {{secret, kyr::StackSecret::generate()}}, 401},
      {"the right secret to a LAN authority", "GET", "/v1/stats", {{secret, stack}, {"Host", "192.168.1.5:8081"}}, 421},
      {"the right secret over [::1]", "GET", "/v1/nothing", {{secret, stack}, {"Host", "[::1]:" + port}}, 404},
      {"the right secret to LOCALHOST", "GET", "/v1/nothing", {{secret, stack}, {"Host", "LOCALHOST:" + port}}, 404},
      {"an app's secret", "GET", "/v1/nothing", {{secret, secrets.at(kyr::KyrApp::nalo())}}, 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto reply = send(c.method, base + c.path, c.method == "POST" ? std::optional<std::string>("{}") : std::nullopt,
                            c.headers);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (c.status == 421) {
      EXPECT_EQ(reply.body, R"({"error":{"message":"This server answers on loopback only"}})");
    }
    if (c.status == 401) {
      EXPECT_EQ(reply.body, R"({"error":{"message":"Missing or wrong X-Morvane-Secret"}})");
    }
  }
}

TEST_F(SharedStackServer, ProvesItsSecretToAHealthChallenge) {
  ASSERT_FALSE(base.empty()) << server.errors();
  const std::string nonce = kyr::StackSecret::nonce();
  const auto reply = send("GET", base + "/health", std::nullopt,
                          {{std::string(kyr::StackSecret::nonceHeaderName), nonce},
                           {std::string(kyr::StackSecret::appHeaderName), "  KYR "}});
  ASSERT_EQ(reply.status, 200);
  const auto body = platform::json::parse(reply.body);
  EXPECT_EQ(body["stack"], "proof");
  EXPECT_EQ(body["app"], "kyr");
  EXPECT_EQ(body["contract"], 1);
  EXPECT_TRUE(kyr::StackChallenge::verdict(200, reply.body, nonce, secrets.at(kyr::StackIdentity::stack()),
                                           kyr::StackIdentity::stack())
                  .isOurs());

  const auto unproven = platform::json::parse(
      send("GET", base + "/health", std::nullopt, {{std::string(kyr::StackSecret::nonceHeaderName), "not a nonce"},
                                                   {std::string(kyr::StackSecret::appHeaderName), "kyr"}})
          .body);
  EXPECT_EQ(unproven["stack"], "proof");
  EXPECT_FALSE(unproven.contains("proof"));
  EXPECT_FALSE(unproven.contains("app"));
}

TEST_F(SharedStackServer, PreparesALaneForEveryRegisteredApp) {
  ASSERT_FALSE(base.empty()) << server.errors();
  EXPECT_THAT(server.output(), ::testing::MatchesRegex("(.|\n)*Lanes:( [a-z]+=[0-9a-z-]+)+\n(.|\n)*"));
  EXPECT_THAT(server.output(), ::testing::HasSubstr(" nalo="));
  EXPECT_THAT(server.output(), ::testing::HasSubstr("Stack: shared, one secret per identity ("));
}

class OpenStackServer : public ::testing::Test {
 protected:
  OpenStackServer()
      : server(directory.path(), {"--port", "0", "--data-dir", (directory / "db").string()},
               {{"MISTRAL_API_KEY", "test-key"}}) {
    base = server.waitUntilServing().value_or("");
  }

  TemporaryDirectory directory;
  ServerProcess server;
  std::string base;
};

TEST_F(OpenStackServer, AnswersCrossOriginRequestsOnlyForLoopbackPages) {
  ASSERT_FALSE(base.empty()) << server.errors();
  const std::vector<std::string> fields{"Access-Control-Allow-Origin", "Access-Control-Allow-Methods"};
  const auto preflight = [&](const std::string& origin) {
    return send("OPTIONS", base + "/v1/search", std::nullopt,
                {{"Origin", origin}, {"Access-Control-Request-Method", "POST"}}, fields);
  };
  for (const std::string origin : {"http://localhost:3000", "http://127.0.0.1", "https://[::1]:8443"}) {
    SCOPED_TRACE(origin);
    const auto reply = preflight(origin);
    EXPECT_EQ(reply.status, 204);
    EXPECT_EQ(reply.headers.at("Access-Control-Allow-Origin"), origin);
    EXPECT_EQ(reply.headers.at("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");
  }
  for (const std::string origin : {"http://evil.example", "null", "http://localhost.evil.example",
                                   "http://127.0.0.1.evil.example", "file://"}) {
    SCOPED_TRACE(origin);
    EXPECT_EQ(preflight(origin).headers.at("Access-Control-Allow-Origin"), std::nullopt);
  }
}

TEST_F(OpenStackServer, AnswersOnlyRequestsAddressedToALoopbackHost) {
  ASSERT_FALSE(base.empty()) << server.errors();
  const std::string port = base.substr(base.rfind(':') + 1);
  struct Case {
    std::string host;
    bool loopback;
  };
  const std::vector<Case> cases{
      {"localhost", true},
      {"localhost:" + port, true},
      {"LocalHost:" + port, true},
      {"127.0.0.1", true},
      {"127.0.0.1:" + port, true},
      {"[::1]", true},
      {"[::1]:" + port, true},
      {"evil.example", false},
      {"evil.example:" + port, false},
      {"localhost.evil.example:" + port, false},
      {"127.0.0.1.evil.example", false},
      {"192.168.1.5:" + port, false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const auto read = send("GET", base + "/v1/stats", std::nullopt, {{"Host", c.host}});
    const auto search = send("POST", base + "/v1/search", R"({"query":"x"})", {{"Host", c.host}});
    if (c.loopback) {
      EXPECT_EQ(read.status, 200);
      EXPECT_NE(search.status, 421);
    } else {
      EXPECT_EQ(read.status, 421);
      EXPECT_EQ(read.body, R"({"error":{"message":"This server answers on loopback only"}})");
      EXPECT_EQ(search.status, 421);
      EXPECT_EQ(send("GET", base + "/health", std::nullopt, {{"Host", c.host}}).status, 421);
    }
  }
  EXPECT_EQ(statusWithoutHost(base, boost::beast::http::verb::get, "/v1/stats"), 421);
  EXPECT_EQ(statusWithoutHost(base, boost::beast::http::verb::post, "/v1/search"), 421);
}

TEST_F(OpenStackServer, RefusesChangesAskedByOtherPages) {
  ASSERT_FALSE(base.empty()) << server.errors();
  const auto foreign = send("POST", base + "/v1/clear", "{}", {{"Origin", "http://evil.example"}});
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(foreign.body, R"({"error":{"message":"Cross-origin requests are accepted from loopback pages only"}})");

  // Reads from other pages reach their route, but without CORS fields the
  // browser keeps the answer from the page.
  const auto read = send("GET", base + "/health", std::nullopt, {{"Origin", "http://evil.example"}},
                         {"Access-Control-Allow-Origin"});
  EXPECT_EQ(read.status, 200);
  EXPECT_EQ(read.headers.at("Access-Control-Allow-Origin"), std::nullopt);

  const auto health = platform::json::parse(read.body);
  EXPECT_EQ(health["stack"], "open");
  EXPECT_FALSE(health.contains("proof"));
  EXPECT_EQ(health["embedder"]["vectorSpace"], "mistral-embed@1024");
  EXPECT_EQ(health["embedder"]["phase"], "ready");
  EXPECT_FALSE(health["embedder"].contains("model"));
}

}  // namespace
}  // namespace lattix
