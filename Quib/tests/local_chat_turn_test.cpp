// On-device chat turns through the real `KyrServer quib` program: a tiny
// chat model in the service's model store answers a streamed and a plain
// turn with provider "local"; a machine whose on-device backend fails, and
// a model id that is not one, end the turn with the on-device failure.

#include "Kyr/testing/TemporaryDirectory.h"
#include "Lattix/testing/ServerProcess.h"
#include "TextLM/testing/AnsweringChatFolder.h"
#include "http/testing/StandInServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

namespace quib {
namespace {

using kyr::testing::TemporaryDirectory;
using lattix::e2e::send;
using lattix::e2e::ServerProcess;
using lattix::e2e::Service;
using nlohmann::json;
using ::testing::HasSubstr;

constexpr const char* answer = "Bonjour from the device";

class LocalChatTurn : public ::testing::Test {
 protected:
  LocalChatTurn() {
    accounts.answer("GET", "/auth/v1/user", [](const http::testing::RecordedRequest& request) {
      if (request.header("Authorization") != "Bearer good-token") {
        return http::testing::ScriptedAnswer::json(R"({"msg":"invalid JWT"})", 401);
      }
      return http::testing::ScriptedAnswer::json(R"({"id":"device-user"})");
    });
    textlm::testing::writeAnsweringChatFolder(
        directory.path() / "data/models/huggingface/snapshots/models/org/answering", answer);
  }

  void start(std::map<std::string, std::string> environment = {}) {
    environment.merge(std::map<std::string, std::string>{{"QUIB_DATA_DIR", (directory.path() / "data").string()},
                                                         {"SUPABASE_URL", accounts.baseUrl()},
                                                         {"SUPABASE_ANON_KEY", "anon"}});
    server = std::make_unique<ServerProcess>(directory.path(), std::vector<std::string>{"--port", "0"},
                                             std::move(environment), Service::quib);
    base = server->waitUntilServing().value_or("");
  }

  lattix::e2e::Reply turn(const std::string& model, bool stream) {
    const json body{{"messages", {{{"role", "user"}, {"content", "Hello?"}}}},
                    {"model", model},
                    {"provider", "local"},
                    {"stream", stream},
                    {"max_tokens", 8},
                    {"quib", {{"owner_id", "device-user"}}}};
    return send("POST", base + "/v1/chat/completions", body.dump(), {{"Authorization", "Bearer good-token"}});
  }

  // The text of a streamed answer and the error message it ended with.
  static std::pair<std::string, std::string> streamed(const std::string& body) {
    std::string text;
    std::string failure;
    std::size_t start = 0;
    while ((start = body.find("data: ", start)) != std::string::npos) {
      const auto end = body.find("\n\n", start);
      const auto payload = body.substr(start + 6, end - start - 6);
      start = end;
      if (payload == "[DONE]") continue;
      const auto event = json::parse(payload);
      if (event.contains("error")) failure = event["error"].value("message", "");
      for (const auto& choice : event.value("choices", json::array())) text += choice["delta"].value("content", "");
    }
    return {text, failure};
  }

  TemporaryDirectory directory;
  http::testing::StandInServer accounts;
  std::unique_ptr<ServerProcess> server;
  std::string base;
};

TEST_F(LocalChatTurn, StreamsAndAnswersFromTheModelOnThisMachine) {
  start();
  ASSERT_FALSE(base.empty()) << server->errors();

  const auto reply = turn("org/answering", true);
  ASSERT_EQ(reply.status, 200) << reply.body;
  const auto [text, failure] = streamed(reply.body);
  EXPECT_EQ(failure, "");
  EXPECT_EQ(text, answer) << reply.body;

  const auto plain = turn("org/answering", false);
  ASSERT_EQ(plain.status, 200) << plain.body;
  EXPECT_EQ(json::parse(plain.body)["choices"][0]["message"]["content"], answer);
  EXPECT_THAT(server->output() + server->errors(), HasSubstr("[local] loading org/answering"));
}

TEST_F(LocalChatTurn, WarmsTheChosenModelInTheBackgroundAndReportsItReady) {
  start();
  ASSERT_FALSE(base.empty()) << server->errors();
  const http::HeaderFields bearer{{"Authorization", "Bearer good-token"}};
  const auto warm = send("POST", base + "/v1/providers/local/warm", R"({"model":"org/answering"})", bearer);
  ASSERT_EQ(warm.status, 200) << warm.body;
  EXPECT_EQ(json::parse(warm.body)["model"], "org/answering");

  json local;
  for (int i = 0; i < 200; ++i) {
    local = json::parse(send("GET", base + "/v1/providers", std::nullopt, bearer).body)["providers"][2];
    if (local["state"] != "loading" && local["state"] != "cold") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(local["state"], "ready") << local;
  EXPECT_EQ(local["model"], "org/answering");
  EXPECT_EQ(local["available"], true);
}

TEST_F(LocalChatTurn, EndsTheTurnWithTheOnDeviceFailure) {
  const struct {
    const char* what;
    std::map<std::string, std::string> environment;
    std::string model;
    std::string message;
    const char* providerState;
  } cases[] = {
      {"backend off", {{"QUIB_LOCAL_BACKEND", "off"}}, "org/answering",
       "On-device model unavailable: No MLX Metal library found beside KyrServer.", "failed"},
      {"not a model id", {}, "org/../answering", "On-device model unavailable: org/../answering is not an on-device",
       "cold"},
  };
  for (const auto& test : cases) {
    start(test.environment);
    ASSERT_FALSE(base.empty()) << server->errors();
    const auto reply = turn(test.model, true);
    EXPECT_EQ(reply.status, 200) << test.what;
    const auto [text, failure] = streamed(reply.body);
    EXPECT_THAT(failure, HasSubstr(test.message)) << test.what << ": " << reply.body;
    const auto providers = json::parse(
        send("GET", base + "/v1/providers", std::nullopt, {{"Authorization", "Bearer good-token"}}).body);
    const auto& local = providers["providers"][2];
    EXPECT_EQ(local["state"], test.providerState) << test.what;
    server.reset();
  }
}

}  // namespace
}  // namespace quib
