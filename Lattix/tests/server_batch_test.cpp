// Putting documents into the real service through POST
// "/v1/batch/embeddings": one vendor call for the new text, links and skips
// for known text, and filings that survive a restart, SIGTERM included.

#include "Kyr/home/KyrHome.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "Kyr/trust/StackSecret.h"
#include "Lattix/testing/Eventually.h"
#include "Lattix/testing/Vendor.h"
#include "Lattix/testing/ServerProcess.h"
#include "platform/json/Json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lattix {
namespace {

using kyr::testing::TemporaryDirectory;
using lattix::e2e::send;
using lattix::e2e::ServerProcess;

class BatchServer : public ::testing::Test {
 protected:
  BatchServer() { vendor.answer("POST", "/v1/embeddings", http::testing::embeddingsAnswer); }

  std::unique_ptr<ServerProcess> start(std::map<std::string, std::string> environment = {}) {
    environment["LATTIX_MISTRAL_BASE_URL"] = vendor.baseUrl();
    environment.try_emplace("MISTRAL_API_KEY", "test-key");
    auto server = std::make_unique<ServerProcess>(
        directory.path(), std::vector<std::string>{"--port", "0", "--graph-backend", "keyword", "--data-dir",
                                                   (directory / "db").string()},
        environment);
    base = server->waitUntilServing().value_or("");
    return server;
  }

  nlohmann::json batch(const std::string& body, int status = 200) {
    const auto reply = send("POST", base + "/v1/batch/embeddings", body);
    EXPECT_EQ(reply.status, status) << reply.body;
    return platform::json::parse(reply.body);
  }

  std::int64_t documentsFiled() {
    return platform::json::parse(send("GET", base + "/v1/stats").body)["documents"].get<std::int64_t>();
  }

  bool eventuallyFiled(std::int64_t count) {
    return lattix::testing::eventually([&] { return documentsFiled() == count; });
  }

  TemporaryDirectory directory;
  http::testing::StandInServer vendor;
  std::string base;
};

TEST_F(BatchServer, EmbedsNewTextOnceAndLinksOrSkipsWhatTheNodeHolds) {
  auto server = start();
  ASSERT_FALSE(base.empty()) << server->errors();

  const auto first = batch(R"({"inputs":["alpha beta gamma",["delta epsilon","zeta eta"],["",""]],)"
                           R"("lattix":{"owner_id":"Owner-A"}})");
  // The empty input is dropped, so not every input was accounted for.
  EXPECT_EQ(first, platform::json::parse(R"({"object":"list","model":"mistral-embed",)"
                                         R"("usage":{"prompt_tokens":0,"total_tokens":0},"success":false,)"
                                         R"("user":{"groups":[]}})"));
  ASSERT_EQ(vendor.requestCount(), 1u);
  EXPECT_EQ(platform::json::parse(vendor.requests()[0].body)["input"],
            platform::json::parse(R"(["alpha beta gamma","delta epsilon","zeta eta"])"));
  ASSERT_TRUE(eventuallyFiled(2));

  const auto again = batch(R"({"inputs":["alpha beta gamma"],"lattix":{"owner_id":"owner-a"}})");
  EXPECT_EQ(again["success"], true);
  EXPECT_EQ(again["usage"]["prompt_tokens"], 0);
  const auto otherOwner = batch(R"({"inputs":["alpha beta gamma"],"lattix":{"owner_id":"owner-b"}})");
  EXPECT_EQ(otherOwner["success"], true);
  EXPECT_EQ(vendor.requestCount(), 1u);
  EXPECT_THAT(server->output(), ::testing::HasSubstr(R"(Document indexed, linking owner\/group (ID: emb-)"));
  EXPECT_THAT(server->output(), ::testing::HasSubstr("Document indexed, skipping (ID: emb-"));
  EXPECT_THAT(server->output(), ::testing::HasSubstr(R"("service":"Flow: Embed","event":"Batch Embedding")"));

  const auto fresh = batch(R"({"inputs":["theta iota"],"lattix":{"owner_id":"owner-a"}})");
  EXPECT_EQ(fresh["success"], true);
  EXPECT_EQ(fresh["usage"], platform::json::parse(R"({"prompt_tokens":1,"total_tokens":1})"));

  for (const char* bad : {R"({"inputs":[42],"lattix":{"owner_id":"o"}})", R"({"inputs":["x"]})"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(send("POST", base + "/v1/batch/embeddings", bad).status, 400);
  }
}

TEST_F(BatchServer, WhatWasAcknowledgedSurvivesAnImmediateStop) {
  {
    auto server = start();
    ASSERT_FALSE(base.empty()) << server->errors();
    batch(R"({"inputs":["kappa lambda","mu nu","xi omicron"],"lattix":{"owner_id":"o"}})");
    EXPECT_EQ(server->terminate(), 0);
  }
  auto restarted = start();
  ASSERT_FALSE(base.empty()) << restarted->errors();
  EXPECT_EQ(documentsFiled(), 3);
  // The graph filed with them answers too.
  const auto graph = send("POST", base + "/v1/graph", R"({"lattix":{"owner_id":"o"},"entity":"kappa"})");
  ASSERT_EQ(graph.status, 200) << graph.body;
  const auto answer = platform::json::parse(graph.body);
  EXPECT_EQ(answer["object"], "graph");
  ASSERT_FALSE(answer["entities"].empty()) << graph.body;
  EXPECT_EQ(answer["entities"][0]["name"], "kappa");
  EXPECT_EQ(answer["documents"].size(), 1u);
  EXPECT_TRUE(answer.contains("stats"));

  const auto search = send("POST", base + "/v1/search", R"({"query":"mu nu","lattix":{"owner_id":"o"}})");
  ASSERT_EQ(search.status, 200) << search.body;
  const auto found = platform::json::parse(search.body);
  EXPECT_EQ(found["object"], "list");
  ASSERT_FALSE(found["hits"].empty()) << search.body;
  EXPECT_EQ(found["texts"].size(), found["hits"].size());
  // Known after the restart: nothing is embedded again (the search above
  // embedded its query).
  const auto calls = vendor.requestCount();
  EXPECT_EQ(batch(R"({"inputs":["mu nu"],"lattix":{"owner_id":"o"}})")["success"], true);
  EXPECT_EQ(vendor.requestCount(), calls);
}

TEST_F(BatchServer, RefusesWhatTheStoreCouldNotKeepBeforeAnsweringAndGoesOnSaving) {
  {
    auto server = start({{"LATTIX_MAX_TEXT_BYTES", "3001"}});
    ASSERT_FALSE(base.empty()) << server->errors();
    struct Case {
      std::string name;
      std::string body;
      std::string message;
    };
    const std::string good = R"("inputs":["good text"])";
    const std::vector<Case> cases = {
        {"NUL in a text", R"({"inputs":["fine",["also fine","a\u0000b"]],"lattix":{"owner_id":"o"}})",
         "input 1: text 1 holds a NUL character"},
        {"NUL in the owner id", "{" + good + R"(,"lattix":{"owner_id":"o\u0000p"}})",
         "the owner id holds a NUL character"},
        {"NUL in the group id",
         "{" + good + R"(,"lattix":{"owner_id":"o","group":{"id":"g\u0000","label":"G","owner_id":"o"}}})",
         "the group id holds a NUL character"},
        {"NUL in a name", "{" + good + R"(,"names":["n\u0000"],"lattix":{"owner_id":"o"}})",
         "input 0: its name holds a NUL character"},
        {"NUL in an entity", "{" + good + R"(,"entities":[[{"name":"e\u0000"}]],"lattix":{"owner_id":"o"}})",
         "input 0: an entity name holds a NUL character"},
        {"text beyond the limit",
         R"({"inputs":["fine",")" + std::string(3002, 'a') + R"("],"lattix":{"owner_id":"o"}})",
         "input 1: its texts hold 3002 bytes; a document may hold at most 3001 (LATTIX_MAX_TEXT_BYTES)"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const auto reply = send("POST", base + "/v1/batch/embeddings", c.body);
      EXPECT_EQ(reply.status, 400);
      EXPECT_EQ(platform::json::parse(reply.body)["error"]["message"], c.message) << reply.body;
    }
    EXPECT_EQ(vendor.requestCount(), 0u);

    EXPECT_EQ(documentsFiled(), 0);

    EXPECT_EQ(batch("{" + good + R"(,"lattix":{"owner_id":"o"}})")["success"], true);
    ASSERT_TRUE(eventuallyFiled(1));
    EXPECT_EQ(server->terminate(), 0);
  }
  auto restarted = start();
  ASSERT_FALSE(base.empty()) << restarted->errors();
  EXPECT_EQ(documentsFiled(), 1);
}

TEST_F(BatchServer, NamesTheEmbeddingsAPIWhenItFailsAndHealthSaysSoUntilItAnswersAgain) {
  auto server = start();
  ASSERT_FALSE(base.empty()) << server->errors();
  auto embedder = [&] { return platform::json::parse(send("GET", base + "/health").body)["embedder"]; };
  const std::string filing = R"({"inputs":["upsilon phi"],"lattix":{"owner_id":"o"}})";
  const std::string search = R"({"query":"upsilon","lattix":{"owner_id":"o"}})";
  EXPECT_EQ(embedder()["phase"], "ready");

  using http::testing::ScriptedAnswer;
  struct Case {
    std::string name;
    ScriptedAnswer answer;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"an error status", ScriptedAnswer::json(R"({"message":"key sk-secret rejected"})", 401), 502,
       "the embeddings API answered with an error (HTTP 401)"},
      {"an unreadable answer",
       ScriptedAnswer::json(R"({"id":"e","object":"list","model":"mistral-embed","usage":{"prompt_tokens":1,)"
                            R"("total_tokens":1},"data":[{"object":"embedding","index":0,"embedding":[1e39]}]})"),
       502, "the embeddings API answered with data that could not be read"},
      {"no answer", ScriptedAnswer::dropConnection(), 503, "the embeddings API could not be reached: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vendor.answer("POST", "/v1/embeddings", c.answer);
    for (const auto& [path, body] : {std::pair{"/v1/batch/embeddings", filing}, std::pair{"/v1/search", search}}) {
      const auto reply = send("POST", base + path, body);
      EXPECT_EQ(reply.status, c.status) << path;
      EXPECT_THAT(platform::json::parse(reply.body)["error"]["message"].get<std::string>(),
                  ::testing::StartsWith(c.message))
          << path;
      EXPECT_THAT(reply.body, ::testing::Not(::testing::HasSubstr("sk-secret")));
    }
    const auto reported = embedder();
    EXPECT_EQ(reported["phase"], "failed");
    EXPECT_THAT(reported["error"].get<std::string>(), ::testing::StartsWith(c.message));
  }
  EXPECT_EQ(documentsFiled(), 0);

  vendor.answer("POST", "/v1/embeddings", http::testing::embeddingsAnswer);
  EXPECT_EQ(batch(filing)["success"], true);
  EXPECT_EQ(embedder()["phase"], "ready");
  EXPECT_FALSE(embedder().contains("error"));
  EXPECT_TRUE(eventuallyFiled(1));
}

TEST_F(BatchServer, WithoutAVendorKeyNoTextLeavesAndFilingSearchAndHealthSayHowToSetOne) {
  auto server = start({{"MISTRAL_API_KEY", ""}});
  ASSERT_FALSE(base.empty()) << server->errors();
  const std::string advice =
      "the embeddings API is not configured: no MISTRAL_API_KEY is set. Save it in the stack home's "
      "keys/providers.json or set MISTRAL_API_KEY in Lattix's environment. Or embed on this machine: place an "
      "embedding model's folder on it and start Lattix with --use-mlx --mlx-model <folder>.";

  const auto embedder = platform::json::parse(send("GET", base + "/health").body)["embedder"];
  EXPECT_EQ(embedder["phase"], "failed");
  EXPECT_EQ(embedder["error"], advice);

  for (const auto& [path, body] :
       {std::pair{"/v1/batch/embeddings", R"({"inputs":["private words"],"lattix":{"owner_id":"o"}})"},
        std::pair{"/v1/search", R"({"query":"private words","lattix":{"owner_id":"o"}})"}}) {
    const auto reply = send("POST", base + path, body);
    EXPECT_EQ(reply.status, 503) << path;
    EXPECT_EQ(platform::json::parse(reply.body)["error"]["message"], advice) << path;
  }
  EXPECT_EQ(vendor.requestCount(), 0u);
  EXPECT_EQ(documentsFiled(), 0);
}

TEST_F(BatchServer, OnASharedStackTheStackFilesNothing) {
  const auto secrets = kyr::KyrHome(directory / "home").provision(std::chrono::system_clock::now());
  auto server = start({{"KYR_HOME", (directory / "home").string()}});
  ASSERT_FALSE(base.empty()) << server->errors();
  const std::string header(kyr::StackSecret::headerName);

  // Refused before the body is read.
  const auto stack = send("POST", base + "/v1/batch/embeddings", "not json",
                          {{header, secrets.at(kyr::StackIdentity::stack())}});
  EXPECT_EQ(stack.status, 403);
  EXPECT_EQ(stack.body, R"({"error":{"message":"the stack identity has no lane of its own: file as an app"}})");

  const auto app = send("POST", base + "/v1/batch/embeddings",
                        R"({"inputs":["rho sigma"],"lattix":{"owner_id":"o"}})",
                        {{header, secrets.at(kyr::KyrApp::nalo())}});
  EXPECT_EQ(app.status, 200) << app.body;
  EXPECT_EQ(vendor.requestCount(), 1u);

  // A search without a secret reads the public lane and gets no graph.
  const auto reply = send("POST", base + "/v1/search", R"({"query":"rho sigma","lattix":{"owner_id":"o"}})");
  ASSERT_EQ(reply.status, 200) << reply.body;
  const auto answer = platform::json::parse(reply.body);
  EXPECT_EQ(answer["object"], "list");
  EXPECT_EQ(answer["hits"], nlohmann::json::array());
  EXPECT_FALSE(answer.contains("graph"));
}

}  // namespace
}  // namespace lattix
