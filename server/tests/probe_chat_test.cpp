// `probe chat` end to end against a stand-in Quib.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "server/testing/QuibStandIn.h"

namespace server::testing {
namespace {

constexpr const char* kChatPath = "/v1/chat/completions";

std::string bars(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "\u2500";
  return text;
}

std::string rule(const std::string& title, std::size_t titleCharacters) {
  return "\n\u2500\u2500 " + title + " " + bars(70 - titleCharacters) + "\n";
}

// The timing line has the only figures that vary from run to run.
std::string withoutTimings(const std::string& text) {
  static const std::regex timing(R"(\(ttft (\d+\.\d\d s|\xE2\x80\x93), total \d+\.\d\d s\))");
  return std::regex_replace(text, timing, "(ttft T, total T s)");
}

TEST(ProbeChat, StreamsOneTurnAndReportsIt) {
  http::testing::StandInServer quib;
  quib.answer("POST", "/v1/auth/sign-in", ScriptedAnswer::json(R"({"access_token":"tok","user_id":"User-AB"})"));
  quib.answer("POST", kChatPath,
              ScriptedAnswer::events({contentChunk("Hel"), "not json", contentChunk(""), contentChunk("lo"),
                                      R"({"choices":[],"orlanza":)" + orlanzaObject() + "}", "[DONE]",
                                      contentChunk("never")}));
  const auto outcome = runKyrServer(
      {"probe", "chat", "hi"},
      {{"QUIB_BASE", quib.baseUrl()}, {"QUIB_DEV_EMAIL", "e"}, {"QUIB_DEV_PASSWORD", "p"}});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(withoutTimings(outcome.out),
            rule("you", 3) + "hi\n" + rule("local  (1 messages)", 19) + "Hello\n\n(ttft T, total T s)\n" +
                rule("orlanza-harness", 15) +
                "mode lexical  partitions 2, weighted 1  bias 4 tokens, max |b| 0.50  gate g=0.25  encode 2.0 ms\n"
                "owner: 3 turns observed, 1 measured, reliability 0.50, trained never\n");

  const auto chat = quib.requests().at(1);
  EXPECT_EQ(chat.header("Authorization"), "Bearer tok");
  EXPECT_EQ(chat.header("Accept"), "text/event-stream");
  EXPECT_EQ(chat.header("Content-Type"), "application/json");
  const auto body = nlohmann::json::parse(chat.body);
  EXPECT_EQ(body["messages"], nlohmann::json::parse(R"([{"role":"user","content":"hi"}])"));
  EXPECT_EQ(body["stream"], true);
  EXPECT_EQ(body["max_tokens"], 400);
  EXPECT_EQ(body["provider"], "local");
  EXPECT_EQ(body["quib"]["owner_id"], "user-ab");
  EXPECT_EQ(body["quib"]["scope"], "personal");
  EXPECT_EQ(body["quib"]["aggregate"], true);
  EXPECT_TRUE(std::regex_match(body["quib"]["request_id"].get<std::string>(),
                               std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
  for (const char* absent : {"model", "temperature", "orlanza"}) EXPECT_FALSE(body.contains(absent)) << absent;
  EXPECT_FALSE(body["quib"].contains("groups"));
}

TEST(ProbeChat, FollowUpsCarryTheConversation) {
  http::testing::StandInServer quib;
  quib.answer("POST", kChatPath, ScriptedAnswer::events({contentChunk("ok")}));
  const auto outcome = runKyrServer(
      {"probe", "chat", "one", "--then", "two", "--then", "three", "--pause", "-1", "--provider", "mistral",
       "--model", "m", "--group", "g1:Label:x", "--group", ":g2", "--mode", "dense", "--seed", "7",
       "--temperature", "0.7", "--max-tokens", "12"},
      tokenEnvironment(quib));
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.out.find(rule("mistral \u00B7 m  (5 messages)", 25)), std::string::npos) << outcome.out;
  EXPECT_EQ(outcome.out.find("orlanza"), std::string::npos);  // no object, and not the local provider

  const auto seen = quib.requests();
  ASSERT_EQ(seen.size(), 3u);
  std::vector<std::string> requestIds;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto body = nlohmann::json::parse(seen[i].body);
    EXPECT_EQ(body["messages"].size(), 2 * i + 1);
    requestIds.push_back(body["quib"]["request_id"]);
  }
  const auto last = nlohmann::json::parse(seen[2].body);
  EXPECT_EQ(last["messages"][1], nlohmann::json::parse(R"({"role":"assistant","content":"ok"})"));
  EXPECT_EQ(last["messages"][4]["content"], "three");
  EXPECT_EQ(last["model"], "m");
  EXPECT_EQ(last["max_tokens"], 12);
  EXPECT_EQ(last["temperature"].get<float>(), 0.7f);
  EXPECT_EQ(last["orlanza"], nlohmann::json::parse(R"({"mode":"dense","seed":7})"));
  EXPECT_EQ(last["quib"]["owner_id"], "probe");
  EXPECT_EQ(last["quib"]["aggregate"], false);
  EXPECT_EQ(last["quib"]["groups"], nlohmann::json::parse(
                                        R"([{"id":"g1","label":"Label:x","owner_id":""},{"id":"g2","label":"g2","owner_id":""}])"));
  EXPECT_NE(requestIds[0], requestIds[1]);
}

TEST(ProbeChat, AnErrorFrameIsPrintedAndFailsTheCommandAtTheEnd) {
  http::testing::StandInServer quib;
  quib.answer("POST", kChatPath,
              ScriptedAnswer::events({contentChunk("a"), R"({"error":{"message":"overloaded"}})",
                                      R"({"error":{}})", R"({"error":"text","choices":[]})", contentChunk("b")}));
  const auto outcome = runKyrServer({"probe", "chat", "hi", "--provider", "tinker"}, tokenEnvironment(quib));
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(withoutTimings(outcome.out)
                  .ends_with("a\n[stream error] overloaded\n\n[stream error] generation failed\nb\n\n"
                             "(ttft T, total T s)\n"))
      << outcome.out;
  EXPECT_TRUE(outcome.err.starts_with("Error: ")) << outcome.err;
}

TEST(ProbeChat, FetchesTheRequestedTraceUnderAnEscapedId) {
  http::testing::StandInServer quib;
  quib.answer("POST", kChatPath,
              ScriptedAnswer::events({R"({"orlanza":)" + orlanzaObject(traceBrief("a/b c")) + "}"}));
  quib.answer("GET", "/v1/providers/local/orlanza/traces/a%2Fb%20c",
              ScriptedAnswer::json(storedTrace("off", true)));
  const auto outcome = runKyrServer({"probe", "chat", "hi", "--trace", "summary"}, tokenEnvironment(quib));
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(quib.requests().at(1).path, "/v1/providers/local/orlanza/traces/a%2Fb%20c");
  EXPECT_EQ(outcome.out.find("per-step impact"), std::string::npos);  // level "off": no step report
  EXPECT_TRUE(outcome.out.ends_with("grounding: what the context did to the answer " + bars(25) +
                                    "\nnot measured: no context\n"))
      << outcome.out;
}

TEST(ProbeChat, TraceIsFetchedOnlyWhenAskedAndNamed) {
  struct Case {
    std::vector<std::string> options;
    std::string orlanzaExtra;
    bool fetches;
  };
  const std::string measured =
      R"(,"grounding":{"measured":true,"grounding":0,"drift":0,"drift_share":0,"context_dependence":0,)"
      R"("mean_context_kl":0,"hallucination_risk":0,"parrot_share":0,"content_tokens":0,"prefill_ms":0,)"
      R"("score_ms":0,"attribution":[]})";
  const Case cases[] = {
      {{}, traceBrief("t"), false},
      {{"--trace", "automatic"}, traceBrief("t"), false},
      {{"--trace", "full"}, "", false},
      {{"--trace", "summary"}, measured, true},  // fetched under the turn id
  };
  for (const auto& c : cases) {
    http::testing::StandInServer quib;
    quib.answer("POST", kChatPath, ScriptedAnswer::events({R"({"orlanza":)" + orlanzaObject(c.orlanzaExtra) + "}"}));
    quib.answer("GET", "/v1/providers/local/orlanza/traces/turn-1", ScriptedAnswer::json(storedTrace("full", false)));
    std::vector<std::string> arguments{"probe", "chat", "hi"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const auto outcome = runKyrServer(arguments, tokenEnvironment(quib));
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(quib.requestCount(), c.fetches ? 2u : 1u) << c.orlanzaExtra;
    EXPECT_EQ(outcome.out.find("per-step impact (full, lexical)") != std::string::npos, c.fetches);
  }
}

TEST(ProbeChat, AFailedTraceRequestStopsBeforeTheNextFollowUp) {
  http::testing::StandInServer quib;
  quib.answer("POST", kChatPath, ScriptedAnswer::events({R"({"orlanza":)" + orlanzaObject(traceBrief("t1")) + "}"}));
  quib.answer("GET", "/v1/providers/local/orlanza/traces/t1", ScriptedAnswer::text("no such trace", 404));
  const auto outcome =
      runKyrServer({"probe", "chat", "hi", "--then", "more", "--pause", "0", "--trace", "full"}, tokenEnvironment(quib));
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "Error: HTTP 404 from /v1/providers/local/orlanza/traces/t1: no such trace\n");
  EXPECT_NE(outcome.out.find("orlanza-harness"), std::string::npos);
  EXPECT_EQ(quib.requestCount(), 2u);
}

TEST(ProbeChat, NoContentAndNoObjectOnTheLocalProvider) {
  http::testing::StandInServer quib;
  quib.answer("POST", kChatPath, ScriptedAnswer::events({"[DONE]"}));
  const auto outcome = runKyrServer({"probe", "chat", "hi"}, tokenEnvironment(quib));
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_TRUE(std::regex_search(outcome.out, std::regex("messages\\) (\xE2\x94\x80)+\n\n\n\\(ttft \xE2\x80\x93, total "
                                                        "\\d+\\.\\d\\d s\\)\n\\(no orlanza object: the turn did not "
                                                        "reach OrlanzaHarness\\)\n$")))
      << outcome.out;
}

TEST(ProbeChat, StreamFailuresEndTheCommand) {
  http::testing::StandInServer quib;
  ScriptedAnswer refused;
  refused.status = 503;
  refused.body = "line one\nline two\r\nline three";
  quib.answerOnce("POST", kChatPath, refused);
  ScriptedAnswer broken = ScriptedAnswer::events({contentChunk("partial")});
  broken.drop = http::testing::DropPoint::midBody;
  quib.answerOnce("POST", kChatPath, broken);

  const auto first = runKyrServer({"probe", "chat", "hi"}, tokenEnvironment(quib));
  EXPECT_EQ(first.status, 1);
  EXPECT_EQ(first.err, "Error: HTTP 503 from /v1/chat/completions: line oneline twoline three\n");

  const auto second = runKyrServer({"probe", "chat", "hi"}, tokenEnvironment(quib));
  EXPECT_EQ(second.status, 1);
  EXPECT_TRUE(second.out.ends_with("partial")) << second.out;  // no closing line end
  EXPECT_TRUE(second.err.starts_with("Error: ")) << second.err;
}

}  // namespace
}  // namespace server::testing
