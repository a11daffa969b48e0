#include "Quib/providers/ProviderUnavailable.h"
#include "Quib/testing/Router.h"
#include "http/client/TransferError.h"

#include <gtest/gtest.h>

#include <chrono>

namespace quib {
namespace {

using http::testing::ScriptedAnswer;
using nlohmann::json;
using testing::Router;
using testing::ScriptedLocalInference;
using namespace std::chrono_literals;

struct Collected {
  std::vector<json> deltas;
  std::string failure;  // what() of the error that ended the stream, if any
};

Collected collect(DeltaStream stream) {
  Collected collected;
  try {
    while (auto delta = stream.next()) collected.deltas.push_back(json::parse(platform::json::encode(*delta)));
  } catch (const std::exception& error) {
    collected.failure = error.what();
  }
  return collected;
}

std::vector<json> dictionaries() {
  return {json{{"role", "system"}, {"content", "S"}}, json{{"role", "user"}, {"content", "Hi"}}};
}

ScriptedAnswer lines(const std::string& body) {
  ScriptedAnswer answer;
  answer.headers = {{"Content-Type", "text/event-stream"}};
  answer.chunks = {{body}};
  return answer;
}

TEST(StreamedRun, ReadsMistralChunksUntilTheFinishReason) {
  Router router;
  router.vendors.server.answer("POST", testing::mistralChatPath,
                               lines("data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\n\n"
                                     ": keep-alive\n"
                                     "data:{\"choices\":[{\"delta\":{\"content\":\"skipped\"}}]}\n"
                                     "data: not json\n"
                                     "data: {\"choices\":[]}\n"
                                     "data: {\"choices\":[{\"delta\":{}}]}\n"
                                     "data: {\"choices\":[{\"delta\":{\"content\":[{\"type\":\"thinking\",\"thinking\":"
                                     "[{\"text\":\"hmm\"}]},{\"type\":\"text\",\"text\":\"Hel\"}]}}]}\n\n"
                                     "data: {\"choices\":[{\"delta\":{\"content\":\"lo\"},\"finish_reason\":\"length\"}]}\n"
                                     "data: {\"choices\":[{\"delta\":{\"content\":\"after the end\"}}]}\n"));
  ChatGenerationParameters parameters;
  parameters.maxTokens = 1000;
  auto collected = collect(router.provider.runStream(dictionaries(), parameters, "mistral-large-4",
                                                     LLMProvider::mistral, {}, std::nullopt, router.logger()));
  EXPECT_EQ(collected.failure, "");
  EXPECT_EQ(json(collected.deltas), json::parse(R"([{"role":"assistant"},{},{"content":"Hel","reasoning":"hmm"},
      {"content":"lo","finish_reason":"length"}])"));
  auto seen = router.vendors.server.requests().at(0);
  EXPECT_EQ(seen.header("Authorization"), "Bearer mistral-key");
  EXPECT_EQ(router.body(), json::parse(R"({"model":"mistral-large-4","messages":[{"role":"system","content":"S"},
      {"role":"user","content":"Hi"}],"max_tokens":1000,"temperature":0.699999988079071,
      "top_p":0.8999999761581421,"stream":true,"reasoning_effort":"low"})"));
  EXPECT_EQ(router.vendors.log.lines().at(0), "info \u269c\ufe0f Streaming 1 messages via mistral-large-4 (mistral)");
  EXPECT_EQ(router.vendors.log.lines().at(1), "info \u269c\ufe0f Streaming 2 messages via mistral-large-4 (mistral)");
  EXPECT_EQ(router.requestsCounted("mistral-large-4"), 0);
}

TEST(StreamedRun, AStreamWithoutItsEndMarkerEndsWithAnError) {
  Router router;
  struct Case {
    ScriptedAnswer answer;
    std::size_t deltas;
    bool normal;
  } cases[] = {
      {lines("data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\ndata: [DONE]\n"), 1, true},
      {lines("data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n"), 1, false},
      {ScriptedAnswer::events({R"({"choices":[{"delta":{"content":"a"}}]})"}).droppingAt(http::testing::DropPoint::midBody),
       1, false},
  };
  for (auto& c : cases) {
    router.vendors.server.answerOnce("POST", testing::mistralChatPath, c.answer);
    auto collected = collect(router.provider.runStreamMistral({{"user", "Hi"}}, {}, "mistral-small", router.logger()));
    EXPECT_EQ(collected.deltas.size(), c.deltas);
    EXPECT_EQ(collected.failure.empty(), c.normal) << collected.failure;
  }
}

TEST(StreamedRun, ARefusedStreamCarriesTheStartOfTheBody) {
  Router router;
  router.vendors.server.answer("POST", testing::mistralChatPath, ScriptedAnswer::text(std::string(10000, 'e'), 429));
  try {
    auto stream = router.provider.runStreamMistral({{"user", "Hi"}}, {}, "mistral-small", router.logger());
    stream.next();
    FAIL() << "no error";
  } catch (const HostedStreamRejected& error) {
    EXPECT_EQ(error.status(), 429);
    EXPECT_EQ(error.body(), std::string(2048, 'e'));
    EXPECT_EQ(std::string(error.what()), "Provider answered HTTP 429: " + std::string(2048, 'e'));
  }
}

TEST(StreamedRun, ReadsTinkerEventsAndForwardsTheStopReason) {
  Router router;
  router.vendors.server.answer(
      "POST", testing::tinkerMessagesPath,
      ScriptedAnswer::events({R"({"type":"message_start","message":{"id":"m","usage":{"input_tokens":1,"output_tokens":0}}})",
                              R"({"type":"ping"})",
                              R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"Hi"}})",
                              R"({"type":"content_block_delta","delta":{"type":"input_json_delta","partial_json":"{"}})",
                              R"({"type":"message_delta","delta":{"stop_reason":"max_tokens"},"usage":{"output_tokens":1}})",
                              R"({"type":"message_delta","delta":{"stop_reason":"max_tokens"},"usage":{"input_tokens":1,"output_tokens":1}})",
                              R"({"type":"message_stop"})", R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"late"}})"},
                             2ms));
  ChatGenerationParameters parameters;
  parameters.maxTokens = 1000;
  auto collected = collect(router.provider.runStream(dictionaries(), parameters, "tinker://run/1", LLMProvider::tinker,
                                                     {}, std::nullopt, router.logger()));
  EXPECT_EQ(collected.failure, "");
  EXPECT_EQ(json(collected.deltas),
            json::parse(R"([{"role":"assistant"},{"content":"Hi"},{"finish_reason":"max_tokens"}])"));
  EXPECT_EQ(router.vendors.log.lines().back(), "warning Stream stopped early: stop_reason=max_tokens");
  auto seen = router.vendors.server.requests().at(0);
  EXPECT_EQ(seen.header("x-api-key"), "tinker-key");
  EXPECT_EQ(seen.header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(router.body(), json::parse(R"({"model":"tinker://run/1","system":"S","messages":[{"role":"user","content":"Hi"}],
      "max_tokens":4096,"temperature":0.699999988079071,"top_p":0.8999999761581421,"stream":true})"));
}

TEST(StreamedRun, ATinkerErrorEventEndsTheStreamWithAnError) {
  Router router;
  router.vendors.server.answer("POST", testing::tinkerMessagesPath,
                               ScriptedAnswer::events({R"({"type":"message_start"})",
                                                       R"({"type":"error","error":{"type":"overloaded_error"}})"}));
  auto collected = collect(router.provider.runStream(dictionaries(), {}, "org/m", LLMProvider::tinker, {},
                                                     std::nullopt, router.logger()));
  EXPECT_EQ(collected.deltas.size(), 1u);
  EXPECT_EQ(collected.failure,
            R"(Provider stream reported an error: {"type":"error","error":{"type":"overloaded_error"}})");
  EXPECT_EQ(router.vendors.log.lines().back(),
            R"(warning Stream error event: {"type":"error","error":{"type":"overloaded_error"}})");
}

TEST(StreamedRun, AMissingKeyFailsTheCallItself) {
  Router router;
  router.vendors.unset("TINKER_API_KEY");
  EXPECT_THROW(router.provider.runStream(dictionaries(), {}, "org/m", LLMProvider::tinker, {}, std::nullopt,
                                         router.logger()),
               ProviderUnavailable);
  ChatGenerationParameters parameters;
  parameters.temperature = std::numeric_limits<float>::infinity();
  EXPECT_THROW(router.provider.runStreamMistral({{"user", "Hi"}}, parameters, "m", router.logger()),
               platform::json::EncodeError);
  EXPECT_EQ(router.vendors.server.requestCount(), 0u);
}

TEST(StreamedRun, ReshapesOnDeviceEvents) {
  Router router;
  router.local->events = {ScriptedLocalInference::text("Hi"), ScriptedLocalInference::toolCall("f", "{}"),
                          ScriptedLocalInference::orlanza(json{{"pace", 1}})};
  ChatGenerationParameters parameters;
  parameters.maxTokens = 1000;
  auto collected = collect(router.provider.runStream(dictionaries(), parameters, "org/qwen3-4b", LLMProvider::local,
                                                     {}, std::nullopt, router.logger()));
  EXPECT_EQ(collected.failure, "");
  EXPECT_EQ(json(collected.deltas), json::parse(R"([{"role":"assistant"},{"content":"Hi"},{"orlanza":{"pace":1}}])"));
  EXPECT_EQ(router.local->generations().at(0).sampling.maxTokens, 4096);

  router.local->events.clear();
  router.local->failure = "weights missing";
  auto failed = collect(router.provider.runStream(dictionaries(), parameters, std::nullopt, LLMProvider::local, {},
                                                  std::nullopt, router.logger()));
  EXPECT_EQ(json(failed.deltas), json::parse(R"([{"role":"assistant"}])"));
  EXPECT_EQ(failed.failure, "weights missing");
}

TEST(StreamedRun, DroppingTheStreamCancelsItsWork) {
  Router router;
  router.local->events = {ScriptedLocalInference::text("Hi")};
  router.local->waitForStop = true;
  {
    auto stream = router.provider.runStream(dictionaries(), {}, std::nullopt, LLMProvider::local, {}, std::nullopt,
                                            router.logger());
    EXPECT_EQ(stream.next()->role, "assistant");
  }
  EXPECT_TRUE(router.local->stopped());

  // The reply's end would come only after 30 s: dropping the stream must
  // abandon the read instead of waiting for it.
  ScriptedAnswer slow = lines("data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n\n");
  slow.chunks.push_back({"data: [DONE]\n\n", 30s});
  router.vendors.server.answer("POST", testing::mistralChatPath, slow);
  auto started = std::chrono::steady_clock::now();
  {
    auto stream = router.provider.runStreamMistral({{"user", "Hi"}}, {}, "mistral-small", router.logger());
    EXPECT_EQ(stream.next()->content, "a");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}

}  // namespace
}  // namespace quib
