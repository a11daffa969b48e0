// GET "/v1/stats" over the real service: the whole node for the stack and
// on an open stack, an app's own lane otherwise.

#include "Kyr/home/KyrHome.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "Kyr/trust/StackSecret.h"
#include "Lattix/testing/ServerProcess.h"
#include "platform/json/Json.h"

#include <gtest/gtest.h>

namespace lattix {
namespace {

using kyr::testing::TemporaryDirectory;
using lattix::e2e::send;
using lattix::e2e::ServerProcess;

TEST(ServerStats, AnOpenStackAnswersTheNodesTotals) {
  TemporaryDirectory directory;
  ServerProcess server(directory.path(), {"--port", "0", "--data-dir", (directory / "db").string()});
  const auto base = server.waitUntilServing();
  ASSERT_TRUE(base) << server.errors();
  const auto reply = send("GET", *base + "/v1/stats");
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"lane":"","documents":0,"groups":0,"owners":0,"entities":0,"relationships":0,)"
                        R"("top_entities":[]})");
}

TEST(ServerStats, OnASharedStackTheStackSeesEveryLaneAndAnAppItsOwn) {
  TemporaryDirectory directory;
  const auto secrets = kyr::KyrHome(directory / "home").provision(std::chrono::system_clock::now());
  ServerProcess server(directory.path(), {"--port", "0"}, {{"KYR_HOME", (directory / "home").string()}});
  const auto base = server.waitUntilServing();
  ASSERT_TRUE(base) << server.errors();
  const std::string header(kyr::StackSecret::headerName);

  const auto stack = platform::json::parse(
      send("GET", *base + "/v1/stats", std::nullopt, {{header, secrets.at(kyr::StackIdentity::stack())}}).body);
  EXPECT_EQ(stack["lane"], "");
  EXPECT_TRUE(stack["lanes"].is_array());

  const auto app = platform::json::parse(
      send("GET", *base + "/v1/stats", std::nullopt, {{header, secrets.at(kyr::KyrApp::nalo())}}).body);
  EXPECT_NE(app["lane"], "");
  EXPECT_EQ(app["documents"], 0);
  EXPECT_EQ(app["top_entities"], nlohmann::json::array());
  EXPECT_FALSE(app.contains("lanes"));
}

}  // namespace
}  // namespace lattix
