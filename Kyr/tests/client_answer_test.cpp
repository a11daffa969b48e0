// Questions put to the chat service: the request as Quib receives it, and
// the answer's event lines turned into events, against a loopback stand-in
// of Quib.
#include "Kyr/client/KyrAnswer.h"

#include "Kyr/home/KyrConfig.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "http/testing/StandInServer.h"
#include "platform/json/Errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace kyr {
namespace {

using namespace std::chrono_literals;
using http::testing::Chunk;
using http::testing::ScriptedAnswer;
using http::testing::StandInServer;
using testing::TemporaryDirectory;
namespace answer = KyrAnswer;

// A home whose Quib is a loopback stand-in.
class AnswerTest : public ::testing::Test {
 protected:
  AnswerTest() {
    KyrConfig config;
    config.quib.httpPort = quib.port();
    config.write(home);
  }

  std::shared_ptr<answer::EventStream> ask(const std::string& question, const answer::Options& options = {}) {
    return answer::stream(question, options, KyrApp::nalo(), "local-nalo", home, answer::makeSession());
  }

  // Every event of the stream, and the error that ended it, if any.
  struct Outcome {
    std::vector<answer::Event> events;
    std::exception_ptr error;
  };
  static Outcome drain(answer::EventStream& events) {
    Outcome outcome;
    try {
      while (auto event = events.next()) outcome.events.push_back(std::move(*event));
    } catch (...) {
      outcome.error = std::current_exception();
    }
    return outcome;
  }

  TemporaryDirectory directory;
  KyrHome home{directory / "home"};
  StandInServer quib;
};

TEST_F(AnswerTest, SendsTheQuestionAfterTheHistoryWithTheSecret) {
  const std::string secret = home.ensureSecret(KyrApp::nalo());
  quib.answer("POST", "/v1/chat/completions", ScriptedAnswer::events({"[DONE]"}));

  drain(*ask("plain"));
  answer::Options options;
  options.history = {{answer::Message::Role::system, "be brief"}, {answer::Message::Role::assistant, "hi"}};
  options.maxTokens = 64;
  options.temperature = 0.5;
  options.instructions = "cite";
  options.persona = answer::Persona{"Ada", std::nullopt, "Sam"};
  options.model = "org/m";
  options.provider = answer::Provider::tinker;
  drain(*ask("", options));

  const auto requests = quib.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("X-Morvane-Secret"), secret);
  EXPECT_EQ(requests[0].header("Accept"), "text/event-stream");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(requests[0].header("Authorization"));
  EXPECT_EQ(requests[0].body,
            R"({"messages":[{"role":"user","content":"plain"}],"stream":true,"max_tokens":0,)"
            R"("quib":{"owner_id":"local-nalo","scope":"personal","aggregate":true}})");
  EXPECT_EQ(requests[1].body,
            R"({"messages":[{"role":"system","content":"be brief"},{"role":"assistant","content":"hi"},)"
            R"({"role":"user","content":""}],"provider":"tinker","stream":true,"max_tokens":64,"temperature":0.5,)"
            R"("instructions":"cite","persona":{"name":"Ada","user_name":"Sam"},"model":"org\/m",)"
            R"("quib":{"owner_id":"local-nalo","scope":"personal","aggregate":true}})");
}

TEST_F(AnswerTest, TurnsDataLinesIntoEventsInOrder) {
  const std::string body =
      "event: ignored\n"
      ": a comment\n"
      " data: {\"choices\":[{\"delta\":{\"content\":\"skipped\"}}]}\n"
      "DATA: {\"choices\":[{\"delta\":{\"content\":\"skipped\"}}]}\n"
      "data: {\"references\":[{\"id\":\"d1\",\"partition_id\":\"p1\"}],\"extra\":1}\n"
      "data:{\"auto_memory\":true}\r\n"
      "data: {\"references\":[]}\n"
      "data: {\"choices\":[{\"delta\":{\"content\":\"Hel\"}},{\"delta\":{\"content\":\"\"}},{},"
      "{\"delta\":{\"content\":\"lo\"}}]}\n"
      "data: {\"contribution\":null,\"auto_memory\":false}\n"
      "data: {\"contribution\":{\"share\":0.5}}\n"
      "data: [DONE]   \n"
      "data: {\"choices\":[{\"delta\":{\"content\":\"after the end\"}}]}\n";
  quib.answer("POST", "/v1/chat/completions",
              ScriptedAnswer::text(body).withHeader("Content-Type", "text/event-stream"));
  const Outcome outcome = drain(*ask("q"));
  ASSERT_FALSE(outcome.error);
  const std::vector<answer::Event> expected = {
      answer::References{{{"d1", "p1", std::nullopt}}},
      answer::Token{"Hel"},
      answer::Token{"lo"},
      answer::Contribution{KyrJSONValue(KyrJSONValue::Object{{"share", 0.5}})},
      answer::Finished{true},
  };
  EXPECT_EQ(outcome.events, expected);
}

TEST_F(AnswerTest, EndsWithTheFailureOfTheStageThatFailed) {
  struct Case {
    const char* what;
    ScriptedAnswer reply;
    std::vector<answer::Event> events;
    std::string error;
  };
  std::string longLine(1000, 'x');
  std::string manyLines;
  for (int i = 0; i < 100; ++i) manyLines += "0123456789\n";
  const std::vector<Case> cases = {
      {"refused, empty body", ScriptedAnswer::text("", 503), {}, "Quib answered 503: "},
      {"refused, one long line", ScriptedAnswer::text(longLine, 500), {}, "Quib answered 500: " + longLine},
      {"refused, many lines", ScriptedAnswer::text(manyLines, 429), {},
       "Quib answered 429: " + [] {
         std::string kept;
         for (int i = 0; i < 30; ++i) kept += "0123456789";
         return kept;
       }()},
      {"error in the stream drops its chunk",
       ScriptedAnswer::events({R"({"choices":[{"delta":{"content":"a"}}]})",
                               R"({"error":{"message":"model fell over","code":7},"choices":[{"delta":{"content":"b"}}]})"}),
       {answer::Token{"a"}},
       "model fell over"},
      {"malformed chunk", ScriptedAnswer::events({"{not json"}), {}, "decode"},
      {"error without message", ScriptedAnswer::events({R"({"error":{}})"}), {}, "decode"},
      {"no end marker", ScriptedAnswer::events({R"({"choices":[{"delta":{"content":"a"}}]})"}),
       {answer::Token{"a"}},
       std::string(answer::kCutOff)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    quib.answer("POST", "/v1/chat/completions", c.reply);
    const Outcome outcome = drain(*ask("q"));
    EXPECT_EQ(outcome.events, c.events);
    ASSERT_TRUE(outcome.error);
    try {
      std::rethrow_exception(outcome.error);
    } catch (const answer::Failure& failure) {
      EXPECT_EQ(failure.what(), c.error);
    } catch (const platform::json::DecodeError&) {
      EXPECT_EQ(c.error, "decode");
    }
  }
}

TEST_F(AnswerTest, RequestsThatCannotBeBuiltSendNothing) {
  answer::Options options;
  options.temperature = std::nan("");
  const Outcome notFinite = drain(*ask("q", options));
  EXPECT_TRUE(notFinite.error);
  EXPECT_TRUE(notFinite.events.empty());
  EXPECT_EQ(quib.requestCount(), 0u);

  // Without a configuration the question goes to Quib's default port.
  TemporaryDirectory other;
  const http::Request request = answer::request("q", {}, KyrApp::nalo(), "o", KyrHome(other / "home"));
  EXPECT_EQ(request.url, "http://127.0.0.1:47080/v1/chat/completions");
  EXPECT_EQ(request.method, "POST");
}

TEST_F(AnswerTest, AConsumerThatGivesUpEndsTheExchange) {
  std::vector<Chunk> chunks = {{"data: {\"choices\":[{\"delta\":{\"content\":\"first\"}}]}\n\n", 0ms}};
  for (int i = 0; i < 10; ++i) chunks.push_back({"data: {\"choices\":[{\"delta\":{\"content\":\"more\"}}]}\n\n", 100ms});
  ScriptedAnswer slow;
  slow.headers = {{"Content-Type", "text/event-stream"}};
  slow.chunks = chunks;
  quib.answer("POST", "/v1/chat/completions", slow);
  {
    auto events = ask("q");
    const auto first = events->next();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, answer::Event(answer::Token{"first"}));
  }
  // The abandoned exchange holds nothing up: the next question is answered.
  quib.answer("POST", "/v1/chat/completions", ScriptedAnswer::events({"[DONE]"}));
  const Outcome next = drain(*ask("again"));
  EXPECT_FALSE(next.error);
  EXPECT_EQ(next.events, std::vector<answer::Event>{answer::Finished{false}});
}

}  // namespace
}  // namespace kyr
