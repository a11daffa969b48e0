// The provider routes through the real `KyrServer quib` program: the
// provider list, choosing the on-device model, the disk state of asked
// model ids, a download of a model already on disk, and removal behind the
// administrators' gate with its refusals.

#include "Kyr/testing/TemporaryDirectory.h"
#include "Lattix/testing/ServerProcess.h"
#include "http/testing/StandInServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Kyr/home/KyrModels.h"

#include <fstream>

namespace quib {
namespace {

namespace fs = std::filesystem;
using kyr::testing::TemporaryDirectory;
using lattix::e2e::send;
using lattix::e2e::ServerProcess;
using lattix::e2e::Service;
using nlohmann::json;

constexpr const char* adminId = "0f8fad5b-d9cb-469f-a165-70867728950e";

class LocalModelRoutes : public ::testing::Test {
 protected:
  LocalModelRoutes() {
    // "admin-token" belongs to the administrator, "user-token" to another user.
    accounts.answer("GET", "/auth/v1/user", [](const http::testing::RecordedRequest& request) {
      if (request.header("Authorization") == "Bearer admin-token") {
        return http::testing::ScriptedAnswer::json(std::string(R"({"id":")") + adminId + R"("})");
      }
      if (request.header("Authorization") == "Bearer user-token") {
        return http::testing::ScriptedAnswer::json(R"({"id":"plain-user"})");
      }
      return http::testing::ScriptedAnswer::json(R"({"msg":"invalid JWT"})", 401);
    });
    for (const auto* id : {"org/model", "org/current"}) install(id);
    server = std::make_unique<ServerProcess>(
        directory.path(), std::vector<std::string>{"--port", "0"},
        std::map<std::string, std::string>{{"QUIB_DATA_DIR", data().string()},
                                           {"QUIB_LOCAL_MODEL", "org/current"},
                                           {"ADMIN_USER_ID", adminId},
                                           {"SUPABASE_URL", accounts.baseUrl()},
                                           {"SUPABASE_ANON_KEY", "anon"}},
        Service::quib);
    base = server->waitUntilServing().value_or("");
  }

  fs::path data() const { return directory.path() / "data"; }
  fs::path snapshot(const std::string& id) const { return data() / "models/huggingface/snapshots/models" / id; }

  // A complete snapshot of `id` in the service's model store.
  void install(const std::string& id) {
    fs::create_directories(snapshot(id));
    for (const auto* name : {"config.json", "tokenizer.json"}) std::ofstream(snapshot(id) / name) << "{}";
    std::ofstream(snapshot(id) / "model.safetensors") << "weights";
  }

  lattix::e2e::Reply call(const std::string& method, const std::string& path, std::optional<std::string> body,
                          const std::string& token = "user-token") {
    return send(method, base + path, std::move(body), {{"Authorization", "Bearer " + token}});
  }

  TemporaryDirectory directory;
  http::testing::StandInServer accounts;
  std::unique_ptr<ServerProcess> server;
  std::string base;
};

TEST_F(LocalModelRoutes, TellsTheDiskStateOfUpToSixteenValidIds) {
  ASSERT_FALSE(base.empty()) << server->errors();
  std::string seventeen;
  for (int i = 0; i < 17; ++i) seventeen += (i ? ",org/m" : "org/m") + std::to_string(i);
  const struct {
    std::string query;
    int status;
    json answer;
  } cases[] = {
      {"", 200, json{{"models", json::array()}}},
      {"?ids=", 200, json{{"models", json::array()}}},
      {"?ids=%20,%09,,", 200, json{{"models", json::array()}}},
      {"?ids=%20org/model%09,,org/absent%20", 200,
       json{{"models", {{{"id", "org/model"}, {"state", "installed"}}, {{"id", "org/absent"}, {"state", "absent"}}}}}},
      {"?ids=org/model,orgmodel", 400, json{{"error", {{"message", "orgmodel is not an on-device model id."}}}}},
      {"?ids=org/a..b", 400, json{{"error", {{"message", "org/a..b is not an on-device model id."}}}}},
      {"?ids=" + seventeen, 200, nullptr},
      {"?ids=" + seventeen.substr(0, seventeen.rfind(',')) + ",bad", 200, nullptr},
  };
  for (const auto& test : cases) {
    const auto reply = call("GET", "/v1/providers/local/models" + test.query, std::nullopt);
    EXPECT_EQ(reply.status, test.status) << test.query << " " << reply.body;
    if (test.answer.is_null()) {
      EXPECT_EQ(json::parse(reply.body)["models"].size(), 16U) << test.query;
    } else {
      EXPECT_EQ(json::parse(reply.body), test.answer) << test.query;
    }
  }
  EXPECT_EQ(send("GET", base + "/v1/providers/local/models?ids=org/model").status, 401) << "no token";
}

TEST_F(LocalModelRoutes, DownloadsOnlyValidIdsAndReportsAnInstalledOneAtOnce) {
  ASSERT_FALSE(base.empty()) << server->errors();
  auto reply = call("POST", "/v1/providers/local/download", R"({"model":"org/model"})");
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(json::parse(reply.body), (json{{"id", "org/model"}, {"state", "installed"}}));

  reply = call("POST", "/v1/providers/local/download", R"({"model":"../../etc"})");
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(json::parse(reply.body)["error"]["message"], "../../etc is not an on-device model id.");
  EXPECT_EQ(call("POST", "/v1/providers/local/download", R"({"id":"org/model"})").status, 400) << "no model";
}

TEST_F(LocalModelRoutes, RemovesSnapshotsForTheAdministratorOnly) {
  ASSERT_FALSE(base.empty()) << server->errors();
  const std::string body = R"({"model":"org/model"})";
  EXPECT_EQ(send("POST", base + "/v1/providers/local/remove", body).status, 401);
  EXPECT_EQ(call("POST", "/v1/providers/local/remove", body).status, 403);
  EXPECT_TRUE(fs::exists(snapshot("org/model")));

  auto reply = call("POST", "/v1/providers/local/remove", R"({"model":"org/current"})", "admin-token");
  EXPECT_EQ(reply.status, 409);
  EXPECT_EQ(json::parse(reply.body)["error"]["message"],
            "org/current is the on-device model in use; choose another before removing it.");
  EXPECT_TRUE(fs::exists(snapshot("org/current")));
  EXPECT_EQ(call("POST", "/v1/providers/local/remove", R"({"model":"org/.."})", "admin-token").status, 400);

  reply = call("POST", "/v1/providers/local/remove", body, "admin-token");
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(json::parse(reply.body), (json{{"id", "org/model"}, {"state", "absent"}}));
  EXPECT_FALSE(fs::exists(snapshot("org/model")));
}

TEST_F(LocalModelRoutes, ListsTheProvidersWithTheOnDeviceStateAndTheCatalogue) {
  ASSERT_FALSE(base.empty()) << server->errors();
  const auto reply = call("GET", "/v1/providers", std::nullopt);
  ASSERT_EQ(reply.status, 200) << reply.body;
  const auto answer = json::parse(reply.body);
  ASSERT_EQ(answer["providers"].size(), 3U);
  const auto& mistral = answer["providers"][0];
  EXPECT_EQ(mistral["id"], "mistral");
  EXPECT_EQ(mistral["state"], "unconfigured");
  EXPECT_EQ(mistral["available"], false);
  EXPECT_EQ(mistral["reason"], "Missing MISTRAL_API_KEY \u2014 add it to Quib's .env or export it before starting Quib.");
  EXPECT_FALSE(mistral.contains("progress"));
  EXPECT_EQ(answer["providers"][1]["reason"],
            "Missing TINKER_API_KEY \u2014 add it to Quib's .env or export it before starting Quib.");
  const auto& local = answer["providers"][2];
  EXPECT_EQ(local["id"], "local");
  EXPECT_EQ(local["display_name"], "On-device");
  EXPECT_EQ(local["state"], "cold");
  EXPECT_EQ(local["available"], true);
  EXPECT_FALSE(local.contains("reason"));
  EXPECT_EQ(local["model"], "org/current");
  EXPECT_EQ(local["capabilities"]["vision"], true);
  EXPECT_EQ(answer["default"], "mistral");
  EXPECT_EQ(mistral["default"], true);
  EXPECT_EQ(local["default"], false);
  ASSERT_EQ(answer["catalog"].size(), kyr::KyrModels::all().size());
  for (const auto& row : answer["catalog"]) EXPECT_EQ(row["state"], "absent") << row;
}

TEST_F(LocalModelRoutes, ChoosesTheOnDeviceModelWithoutLoadingItAndRefusesHostedIds) {
  ASSERT_FALSE(base.empty()) << server->errors();
  const struct {
    std::optional<std::string> body;
    int status;
    std::string model;
  } cases[] = {
      {std::nullopt, 200, "org/current"},
      {"not json", 200, "org/current"},
      {R"({"model":"","load":false})", 200, "org/current"},
      {R"({"model":"mistral-large-4"})", 400, ""},
      {R"({"model":"tinker://run/1"})", 400, ""},
      {R"({"model":"org/model","load":false})", 200, "org/model"},
  };
  for (const auto& test : cases) {
    const auto reply = call("POST", "/v1/providers/local/warm", test.body);
    EXPECT_EQ(reply.status, test.status) << test.body.value_or("none") << " " << reply.body;
    if (test.status != 200) continue;
    const auto answer = json::parse(reply.body);
    EXPECT_EQ(answer["accepted"], true);
    EXPECT_EQ(answer["model"], test.model);
  }
  const auto refused = call("POST", "/v1/providers/local/warm", R"({"model":"mistral-large-4"})");
  EXPECT_EQ(json::parse(refused.body)["error"]["message"], "mistral-large-4 is not an on-device model id.");
  const auto providers = json::parse(call("GET", "/v1/providers", std::nullopt).body);
  EXPECT_EQ(providers["providers"][2]["model"], "org/model");
}

}  // namespace
}  // namespace quib
