// The node-wide graph settings over the real service: the extraction switch
// and the extraction policy, who may change them, and that they last.

#include "Kyr/home/KyrHome.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "Kyr/trust/StackSecret.h"
#include "Lattix/testing/ServerProcess.h"
#include "platform/json/Json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lattix {
namespace {

using kyr::testing::TemporaryDirectory;
using lattix::e2e::send;
using lattix::e2e::ServerProcess;

const std::string threeKinds = R"({"kinds":[{"name":"person","description":"a human"},)"
                               R"({"name":"place","description":"a location"},{"name":"tool","description":"a tool"}],)"
                               R"("predicate_aliases":{"works at":"employed by"},"max_entities":5,"max_relationships":7,)"
                               R"("co_mention":{"enabled":true,"predicate":"appears with","skipExplicitlyLinked":true},)"
                               R"("hub_degree_cap":40})";

TEST(ServerGraphSettings, TheExtractionSwitchIsReportedTurnedAndRemembered) {
  TemporaryDirectory directory;
  const std::vector<std::string> arguments{"--port", "0", "--graph-backend", "keyword", "--data-dir",
                                           (directory / "db").string()};
  {
    ServerProcess server(directory.path(), arguments);
    const auto base = server.waitUntilServing();
    ASSERT_TRUE(base) << server.errors();
    EXPECT_THAT(server.output(), ::testing::HasSubstr("Graph extraction: keyword backend"));

    const auto status = platform::json::parse(send("GET", *base + "/v1/graph/extractor").body);
    EXPECT_EQ(status, platform::json::parse(R"({"enabled":true,"backend":"keyword","loaded":false,"reading":false,)"
                                            R"("waiting":0,"yieldingTo":[],"readings":0,"idleReleaseSeconds":300,)"
                                            R"("relationsPending":0,"relationsRead":0,"relationsDropped":0})"));

    for (const char* body : {"{}", R"({"enabled":"no"})", "not json"}) {
      SCOPED_TRACE(body);
      EXPECT_EQ(send("PUT", *base + "/v1/graph/extractor", body).status, 400);
    }
    const auto off = send("PUT", *base + "/v1/graph/extractor", R"({"enabled":false})");
    ASSERT_EQ(off.status, 200);
    EXPECT_EQ(platform::json::parse(off.body)["enabled"], false);

    const auto health = platform::json::parse(send("GET", *base + "/health").body);
    EXPECT_EQ(health["extractor"]["enabled"], false);
    EXPECT_EQ(server.terminate(), 0);
  }
  ServerProcess restarted(directory.path(), arguments);
  const auto base = restarted.waitUntilServing();
  ASSERT_TRUE(base) << restarted.errors();
  EXPECT_EQ(platform::json::parse(send("GET", *base + "/v1/graph/extractor").body)["enabled"], false);
}

TEST(ServerGraphSettings, AnOpenStackTakesAPolicyAndRefusesAbsurdNumbers) {
  TemporaryDirectory directory;
  ServerProcess server(directory.path(), {"--port", "0", "--data-dir", (directory / "db").string()});
  const auto base = server.waitUntilServing();
  ASSERT_TRUE(base) << server.errors();

  const auto before = send("GET", *base + "/v1/graph/policy");
  ASSERT_EQ(before.status, 200);
  EXPECT_EQ(platform::json::parse(before.body)["max_entities"], 12);

  const struct {
    const char* key;
    const char* value;
  } absurd[] = {{"max_entities", "-1"}, {"max_relationships", "1000001"}, {"hub_degree_cap", "-5"},
                {"max_entities", "2.5"}};
  for (const auto& c : absurd) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    auto policy = threeKinds;
    const auto at = policy.find(std::string("\"") + c.key + "\":");
    const auto valueStart = policy.find(':', at) + 1;
    policy.replace(valueStart, policy.find_first_of(",}", valueStart) - valueStart, c.value);
    EXPECT_EQ(send("PUT", *base + "/v1/graph/policy", policy).status, 400);
  }
  EXPECT_EQ(send("GET", *base + "/v1/graph/policy").body, before.body);

  const auto stored = send("PUT", *base + "/v1/graph/policy", threeKinds);
  ASSERT_EQ(stored.status, 200) << stored.body;
  EXPECT_EQ(platform::json::parse(stored.body), platform::json::parse(threeKinds));
  EXPECT_EQ(send("GET", *base + "/v1/graph/policy").body, stored.body);
  EXPECT_THAT(server.output(), ::testing::HasSubstr("Extraction policy updated — 3 kind(s), coMention=true"));
}

TEST(ServerGraphSettings, OnASharedStackOnlyTheStackChangesNodeWideSettings) {
  TemporaryDirectory directory;
  const auto secrets = kyr::KyrHome(directory / "home").provision(std::chrono::system_clock::now());
  ServerProcess server(directory.path(), {"--port", "0"}, {{"KYR_HOME", (directory / "home").string()}});
  const auto base = server.waitUntilServing();
  ASSERT_TRUE(base) << server.errors();

  const std::string header(kyr::StackSecret::headerName);
  const http::HeaderFields asApp{{header, secrets.at(kyr::KyrApp::nalo())}};
  const http::HeaderFields asStack{{header, secrets.at(kyr::StackIdentity::stack())}};

  const auto appSwitch = send("PUT", *base + "/v1/graph/extractor", R"({"enabled":false})", asApp);
  EXPECT_EQ(appSwitch.status, 403);
  EXPECT_EQ(appSwitch.body, R"({"error":{"message":"The extraction switch is the stack's, not one app's."}})");
  const auto appPolicy = send("PUT", *base + "/v1/graph/policy", threeKinds, asApp);
  EXPECT_EQ(appPolicy.status, 403);
  EXPECT_EQ(appPolicy.body, R"({"error":{"message":"The extraction policy is the stack's, not one app's."}})");
  EXPECT_EQ(platform::json::parse(send("GET", *base + "/v1/graph/extractor", std::nullopt, asApp).body)["enabled"],
            true);

  EXPECT_EQ(send("PUT", *base + "/v1/graph/extractor", R"({"enabled":false})", asStack).status, 200);
  EXPECT_EQ(send("PUT", *base + "/v1/graph/policy", threeKinds, asStack).status, 200);
  EXPECT_EQ(platform::json::parse(send("GET", *base + "/v1/graph/policy", std::nullopt, asApp).body)["max_entities"],
            5);
}

}  // namespace
}  // namespace lattix
