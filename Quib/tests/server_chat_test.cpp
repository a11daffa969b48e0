// Chat turns through the real `KyrServer quib` program: plain and streamed
// answers from the vendors' loopback stand-in, bearer tokens checked by a
// loopback account backend, and the refusals in front of a turn.

#include "Kyr/home/KyrHome.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "Kyr/trust/StackSecret.h"
#include "Lattix/testing/ServerProcess.h"
#include "http/testing/VendorStandIn.h"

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

constexpr const char* goodToken = "good-token";
constexpr const char* userId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// The account backend: "good-token" belongs to userId, "other-token" to
// "plain-user", every other token is refused.
void serveAccounts(http::testing::StandInServer& accounts) {
  accounts.answer("GET", "/auth/v1/user", [](const http::testing::RecordedRequest& request) {
    if (request.header("apikey") == "anon" && request.header("Authorization") == "Bearer other-token") {
      return http::testing::ScriptedAnswer::json(R"({"id":"plain-user"})");
    }
    if (request.header("Authorization") != std::string("Bearer ") + goodToken || request.header("apikey") != "anon") {
      return http::testing::ScriptedAnswer::json(R"({"msg":"invalid JWT"})", 401);
    }
    return http::testing::ScriptedAnswer::json(std::string(R"({"id":")") + userId +
                                               R"(","user_metadata":{"display_name":"Ada"}})");
  });
}

// The vendor: streamed calls get three text deltas (a citation marker split
// between two of them) or, for a question holding "fail", a refusal;
// plain calls a whole answer with a marker.
void serveVendor(http::testing::VendorStandIn& vendor) {
  vendor.answer("POST", "/v1/chat/completions", [](const http::testing::RecordedRequest& request) {
    const auto body = json::parse(request.body);
    if (!body.value("stream", false)) {
      return http::testing::ScriptedAnswer::json(
          R"({"id":"c","object":"chat.completion","created":1,"model":"m","choices":[{"index":0,"message":)"
          R"({"role":"assistant","content":"Hello [[1]]there"},"finish_reason":"stop"}],)"
          R"("usage":{"prompt_tokens":5,"completion_tokens":6,"total_tokens":11}})");
    }
    if (request.body.find("slowly") != std::string::npos) {
      return http::testing::ScriptedAnswer::events(
          {R"({"choices":[{"delta":{"content":"one"}}]})", R"({"choices":[{"delta":{"content":" two"}}]})",
           R"({"choices":[{"delta":{"content":" three"},"finish_reason":"stop"}]})"},
          std::chrono::milliseconds(400));
    }
    if (request.body.find("fail") != std::string::npos) {
      return http::testing::ScriptedAnswer::json(R"({"message":"quota exceeded"})", 429);
    }
    return http::testing::ScriptedAnswer::events({
        R"({"choices":[{"delta":{"role":"assistant","content":"Hel"}}]})",
        R"({"choices":[{"delta":{"content":"lo [[1"}}]})",
        R"({"choices":[{"delta":{"content":"]] you"},"finish_reason":"stop"}]})",
    });
  });
}

std::string chatBody(const std::string& question, const std::string& extra = "") {
  return R"({"messages":[{"role":"user","content":")" + question + R"("}],"quib":{"owner_id":"someone-else"})" +
         extra + "}";
}

// The JSON objects of an event stream's "data: " lines; "[DONE]" as a string.
std::vector<json> events(const std::string& body) {
  std::vector<json> parsed;
  std::size_t start = 0;
  while ((start = body.find("data: ", start)) != std::string::npos) {
    const auto end = body.find("\n\n", start);
    const auto payload = body.substr(start + 6, end - start - 6);
    parsed.push_back(payload == "[DONE]" ? json("[DONE]") : json::parse(payload));
    start = end;
  }
  return parsed;
}

class QuibChat : public ::testing::Test {
 protected:
  QuibChat() {
    serveAccounts(accounts);
    serveVendor(vendor);
  }

  std::unique_ptr<ServerProcess> start(std::map<std::string, std::string> environment,
                                       std::vector<std::string> options = {}) {
    environment.merge(std::map<std::string, std::string>{{"QUIB_MISTRAL_BASE_URL", vendor.baseUrl()},
                                                         {"SUPABASE_URL", accounts.baseUrl()},
                                                         {"SUPABASE_ANON_KEY", "anon"}});
    options.insert(options.end(), {"--port", "0", "--max-tokens-ceiling", "8000"});
    auto server = std::make_unique<ServerProcess>(directory.path(), options, std::move(environment), Service::quib);
    base = server->waitUntilServing().value_or("");
    return server;
  }

  http::HeaderFields bearer() const { return {{"Authorization", std::string("Bearer ") + goodToken}}; }

  TemporaryDirectory directory;
  http::testing::StandInServer accounts;
  http::testing::VendorStandIn vendor;
  std::string base;
};

TEST_F(QuibChat, AnswersAPlainTurnForTheAuthenticatedUser) {
  const auto server = start({{"MISTRAL_API_KEY", "vendor-key"}});
  ASSERT_FALSE(base.empty()) << server->errors();

  const auto reply = send("POST", base + "/v1/chat/completions", chatBody("Hi", R"(,"max_tokens":999999)"), bearer(),
                          {"Content-Type"});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.headers.at("Content-Type"), "application/json; charset=utf-8");
  const auto answer = json::parse(reply.body);
  EXPECT_THAT(answer["id"].get<std::string>(), ::testing::StartsWith("api-chatcmpl-"));
  EXPECT_EQ(answer["object"], "chat.completion");
  EXPECT_EQ(answer["model"], "api-mistral-large-4");
  EXPECT_EQ(answer["choices"][0]["message"]["content"], "Hello there");
  EXPECT_EQ(answer["usage"]["total_tokens"], 11);
  EXPECT_EQ(answer["service_tier"], "default");
  EXPECT_EQ(answer["references"], json::array());
  EXPECT_EQ(answer["auto_memory"], false);
  EXPECT_FALSE(answer.contains("system_fingerprint"));

  // The vendor ran the turn with the caller's key and the ceiling on tokens.
  bool sawTurn = false;
  for (const auto& request : vendor.requests()) {
    const auto body = json::parse(request.body);
    if (body.value("max_tokens", 0) != 8000) continue;
    sawTurn = true;
    EXPECT_EQ(request.header("Authorization"), "Bearer vendor-key");
  }
  EXPECT_TRUE(sawTurn);
}

TEST_F(QuibChat, StreamsATurnWithoutCitationMarkersAndReportsAFailureAsAnEvent) {
  const auto server = start({{"MISTRAL_API_KEY", "vendor-key"}});
  ASSERT_FALSE(base.empty()) << server->errors();

  const auto reply = send("POST", base + "/v1/chat/completions", chatBody("Hi", R"(,"stream":true)"), bearer(),
                          {"Content-Type", "Cache-Control", "X-Accel-Buffering"});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.headers.at("Content-Type"), "text/event-stream");
  EXPECT_EQ(reply.headers.at("Cache-Control"), "no-cache");
  EXPECT_EQ(reply.headers.at("X-Accel-Buffering"), "no");
  const auto stream = events(reply.body);
  ASSERT_GE(stream.size(), 2u) << reply.body;
  EXPECT_EQ(stream.back(), "[DONE]");
  std::string text;
  for (std::size_t i = 0; i + 1 < stream.size(); ++i) {
    const auto& chunk = stream[i];
    EXPECT_EQ(chunk["object"], "chat.completion.chunk");
    EXPECT_EQ(chunk["id"], stream[0]["id"]);
    EXPECT_EQ(chunk["model"], "api-mistral-large-4");
    for (const auto& choice : chunk["choices"]) text += choice["delta"].value("content", "");
  }
  EXPECT_EQ(stream[0]["choices"][0]["delta"]["role"], "assistant");
  EXPECT_EQ(text, "Hello  you");

  const auto failed = send("POST", base + "/v1/chat/completions", chatBody("please fail", R"(,"stream":true)"),
                           bearer());
  ASSERT_EQ(failed.status, 200);
  const auto failure = events(failed.body);
  ASSERT_EQ(failure.size(), 1u) << failed.body;
  EXPECT_EQ(failure[0]["error"]["type"], "generation_failed");
  EXPECT_THAT(failure[0]["error"]["message"].get<std::string>(), HasSubstr("429"));
}

TEST_F(QuibChat, BoundsTheStreamsOneCallerHoldsOpen) {
  const auto server = start({{"MISTRAL_API_KEY", "vendor-key"}}, {"--max-streams-per-caller", "1"});
  ASSERT_FALSE(base.empty()) << server->errors();
  const auto stream = [&](const std::string& question) {
    return send("POST", base + "/v1/chat/completions", chatBody(question, R"(,"stream":true)"), bearer());
  };
  std::thread first([&] { EXPECT_EQ(events(stream("answer slowly").body).back(), "[DONE]"); });
  ASSERT_TRUE(vendor.waitForRequests(1, std::chrono::seconds(10)));
  const auto refused = stream("Hi");
  EXPECT_EQ(refused.status, 429) << refused.body;
  first.join();
  EXPECT_EQ(stream("Hi").status, 200) << "the first stream's slot was given back";
}

TEST_F(QuibChat, RefusesTurnsBeforeAnyModelRuns) {
  const auto server = start({{"MISTRAL_API_KEY", "vendor-key"}});
  ASSERT_FALSE(base.empty()) << server->errors();
  const struct {
    const char* what;
    std::string path;
    std::string body;
    http::HeaderFields headers;
    int status;
    std::string message;
  } cases[] = {
      {"no token on an open stack", "/v1/chat/completions", chatBody("Hi"), {}, 401,
       "Missing Authorization: Bearer token"},
      {"a lower-case scheme", "/v1/chat/completions", chatBody("Hi"), {{"Authorization", "bearer good-token"}}, 401,
       "Missing Authorization: Bearer token"},
      {"an empty token", "/v1/chat/completions", chatBody("Hi"), {{"Authorization", "Bearer "}}, 401,
       "Missing Authorization: Bearer token"},
      {"a token the backend refuses", "/v1/chat/completions", chatBody("Hi"), {{"Authorization", "Bearer bad"}}, 401,
       "Invalid or expired access token"},
      {"negative max_tokens", "/v1/chat/completions", chatBody("Hi", R"(,"max_tokens":-1)"), bearer(), 400,
       "max_tokens must not be negative"},
      {"steering mode and trace both wrong", "/v1/chat/completions",
       chatBody("Hi", R"(,"orlanza":{"mode":"loud","trace":"all"})"), bearer(), 400,
       "orlanza.mode must be one of off, lexical, dense"},
      {"steering trace wrong", "/v1/chat/completions", chatBody("Hi", R"(,"orlanza":{"mode":"off","trace":"all"})"),
       bearer(), 400, "orlanza.trace must be one of automatic, off, summary, full"},
      {"no scope", "/v1/chat/completions", R"({"messages":[]})", bearer(), 400, ""},
      {"the conversation opener", "/v1/odrey/open", "{}", bearer(), 503,
       "Odrey requires Lattix-hosted HNSW graph — not yet implemented"},
  };
  const auto turnsBefore = vendor.requestCount();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto reply = send("POST", base + c.path, c.body, c.headers);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (!c.message.empty()) {
      EXPECT_EQ(json::parse(reply.body)["error"]["message"], c.message);
    }
  }
  EXPECT_EQ(vendor.requestCount(), turnsBefore);
}

TEST_F(QuibChat, LetsAnAppWithoutATokenChatOnlyOnItsGrantedRoutesAndProviders) {
  kyr::KyrHome home(directory / "home");
  const auto secrets = home.provision(std::chrono::system_clock::now());
  const auto server = start({{"KYR_HOME", home.root().string()}, {"TINKER_API_KEY", "tinker-key"}});
  ASSERT_FALSE(base.empty()) << server->errors();
  const http::HeaderFields app{{std::string(kyr::StackSecret::headerName), secrets.at(kyr::KyrApp::nalo())}};
  const http::HeaderFields stack{{std::string(kyr::StackSecret::headerName), secrets.at(kyr::StackIdentity::stack())}};

  const struct {
    const char* what;
    std::string body;
    http::HeaderFields headers;
    int status;
    std::string message;
  } cases[] = {
      {"the stack itself may not chat without a token", chatBody("Hi"), stack, 401,
       "Missing Authorization: Bearer token"},
      {"an app asking for a vendor whose key is missing", chatBody("Hi", R"(,"provider":"mistral")"), app, 503,
       "Missing MISTRAL_API_KEY — add it to Quib's .env or export it before starting Quib."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto reply = send("POST", base + "/v1/chat/completions", c.body, c.headers);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    EXPECT_EQ(json::parse(reply.body)["error"]["message"], c.message);
  }
}

TEST_F(QuibChat, CountsAnsweredTurnsByRouteForTheMetricsScraperOnly) {
  const auto server = start({{"MISTRAL_API_KEY", "vendor-key"}, {"METRICS_TOKEN", "scrape"}, {"QUIB_REGION", "eu"}},
                            {"--server-mode"});
  ASSERT_FALSE(base.empty()) << server->errors();
  auto headers = bearer();
  headers.emplace_back("CF-IPCountry", "DE");
  ASSERT_EQ(send("POST", base + "/v1/chat/completions", chatBody("Hi"), headers).status, 200);
  ASSERT_EQ(send("POST", base + "/v1/chat/completions", chatBody("Hi"), {}).status, 401);

  for (const auto& authorization : {"", "bearer scrape", "Bearer wrong", "Bearer scrape2"}) {
    http::HeaderFields fields;
    if (*authorization) fields.emplace_back("Authorization", authorization);
    EXPECT_EQ(send("GET", base + "/metrics", std::nullopt, fields).status, 401) << authorization;
  }
  const auto scraped = send("GET", base + "/metrics", std::nullopt, {{"Authorization", "Bearer scrape"}},
                            {"Content-Type"});
  ASSERT_EQ(scraped.status, 200);
  EXPECT_EQ(scraped.headers.at("Content-Type"), "text/plain; version=0.0.4");
  EXPECT_THAT(scraped.body, HasSubstr("# TYPE quib_http_requests_total counter\n"
                                      "quib_http_requests_total{route=\"/v1/chat/completions\",region=\"eu\","
                                      "country_code=\"DE\"} 1\n"));
  EXPECT_THAT(scraped.body, HasSubstr("provider_llm_request_duration_count 1\n"));
  EXPECT_THAT(scraped.body, ::testing::Not(HasSubstr("127.0.0.1")));
}

TEST_F(QuibChat, CompletesOneShotPromptsOnTheUtilityModel) {
  const auto server = start({{"MISTRAL_API_KEY", "vendor-key"}});
  ASSERT_FALSE(base.empty()) << server->errors();
  const auto complete = [&](const std::string& body) {
    return send("POST", base + "/v1/complete", body, bearer());
  };
  const struct {
    const char* what;
    std::string body;
    int status;
    std::string message;
  } refusals[] = {
      {"no messages", R"({"messages":[]})", 400, "messages is required"},
      {"only empty contents", R"({"messages":[{"role":"user","content":""}]})", 400, "messages must carry content"},
      {"an unknown provider", R"({"messages":[{"role":"user","content":"a"}],"provider":"other"})", 400, ""},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.what);
    const auto reply = complete(c.body);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (!c.message.empty()) {
      EXPECT_EQ(json::parse(reply.body)["error"]["message"], c.message);
    }
  }

  vendor.clearRequests();
  const auto reply = complete(
      R"({"messages":[{"role":"user","content":"a"},{"role":"system","content":""},{"role":"assistant","content":"b"}],)"
      R"("instructions":"","max_tokens":5000,"tools":[{"type":"function"}],"model":"ignored"})");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(json::parse(reply.body), json::parse(R"({"text":"Hello [[1]]there"})"));
  ASSERT_EQ(vendor.requestCount(), 1u);
  const auto sent = json::parse(vendor.requests().at(0).body);
  EXPECT_EQ(sent["model"], "mistral-tiny");
  EXPECT_EQ(sent["max_tokens"], 2048);
  EXPECT_EQ(sent["temperature"], 0);
  EXPECT_EQ(sent["messages"], json::parse(R"([{"role":"user","content":"a\nb"}])"));
}

TEST_F(QuibChat, ServesNoMetricsOutsideServerMode) {
  const auto server = start({});
  ASSERT_FALSE(base.empty()) << server->errors();
  EXPECT_EQ(send("GET", base + "/metrics").status, 404);
}

TEST_F(QuibChat, ListsPersonalitiesAndLetsOnlyTheAdministratorReplaceThem) {
  const auto server = start({{"ADMIN_USER_ID", userId}});
  ASSERT_FALSE(base.empty()) << server->errors();
  const auto ids = [&] {
    std::vector<std::string> found;
    const auto reply = send("GET", base + "/v1/personalities", std::nullopt, bearer());
    const auto answer = json::parse(reply.body);
    for (const auto& personality : answer["personalities"]) found.push_back(personality["id"]);
    return found;
  };
  EXPECT_EQ(ids(), (std::vector<std::string>{"quib", "scholar", "muse"}));

  const std::string entry = R"({"name":"N","tagline":"T","system_fragment":"F","citation_emphasis":false)";
  const auto list = [&](const std::vector<std::string>& names) {
    std::string body = R"({"personalities":[)";
    for (const auto& name : names) body += (body.back() == '[' ? "" : ",") + entry + R"(,"id":")" + name + R"("})";
    return body + "]}";
  };
  const struct {
    const char* what;
    std::string body;
    http::HeaderFields headers;
    int status;
    std::string message;
  } cases[] = {
      {"not the administrator", list({"a"}), {{"Authorization", "Bearer other-token"}}, 403, "Admin access required"},
      {"no token", list({"a"}), {}, 401, "Missing Authorization: Bearer token"},
      {"an empty list", list({}), bearer(), 400, "Provide at least one personality."},
      {"a repeated id", list({"a", "b", "a"}), bearer(), 400, "Personality ids must be unique and non-empty."},
      {"an empty id", list({""}), bearer(), 400, "Personality ids must be unique and non-empty."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto reply = send("PUT", base + "/v1/admin/personalities", c.body, c.headers);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    EXPECT_EQ(json::parse(reply.body)["error"]["message"], c.message);
  }
  EXPECT_EQ(ids(), (std::vector<std::string>{"quib", "scholar", "muse"}));

  const auto replaced = send("PUT", base + "/v1/admin/personalities", list({"Zed", "zed"}), bearer());
  ASSERT_EQ(replaced.status, 200) << replaced.body;
  EXPECT_EQ(json::parse(replaced.body)["personalities"][0],
            json::parse(entry + R"(,"id":"Zed"})"));
  EXPECT_EQ(ids(), (std::vector<std::string>{"Zed", "zed"}));
}

}  // namespace
}  // namespace quib
