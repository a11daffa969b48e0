#include "Quib/api/ChatRequest.h"
#include "Quib/testing/DecodeFailure.h"

#include <gtest/gtest.h>

#include <chrono>

namespace quib {
namespace {

using testing::answerJSON;
using testing::decodeFailure;
using testing::readBody;

constexpr std::string_view minimal = R"({"messages":[{"role":"user","content":"hi"}],"quib":{"owner_id":"o"}})";

std::string withMessage(std::string_view message) {
  return R"({"messages":[)" + std::string(message) + R"(],"quib":{"owner_id":"o"}})";
}

TEST(ApiChatRequest, MinimalBodyKeepsEveryOptionalAbsentAndWritesOnlyItsTwoKeys) {
  auto request = readBody<ChatCompletionRequest>(minimal);
  EXPECT_FALSE(request.model || request.stream || request.stop || request.provider || request.orlanza ||
               request.maxTokens || request.temperature || request.recap || request.persona);
  ASSERT_EQ(request.messages.size(), 1u);
  EXPECT_EQ(request.messages[0].content.asString(), "hi");
  EXPECT_EQ(answerJSON(request), minimal);
}

TEST(ApiChatRequest, EveryMemberRoundTripsInCodingKeyOrder) {
  const std::string body =
      R"({"messages":[{"role":"system","content":null},{"role":"assistant","content":[{"type":"text","text":"a"}],)"
      R"("timestamp":"2025-03-01T09:30:00Z"}],"model":"mistral-small","temperature":0.8,"stream":true,"stop":["END"],)"
      R"("resize":[640,480.5],"quib":{"owner_id":"o"},"resonate":false,"instructions":"be brief","debug":true,)"
      R"("client":"yelvi","provider":"local","orlanza":{"mode":"dense","seed":18446744073709551615,"record":true},)"
      R"("recap":true,"recap_reset":false,"personality":"p1","persona":{"name":"N","user_name":"U"},"max_tokens":64,)"
      R"("top_p":0.95,"repetition_penalty":1.1,"repetition_context_size":30,"kv_bits":4,"kv_group_size":32,)"
      R"("quantized_kv_start":100})";
  auto request = readBody<ChatCompletionRequest>(body);
  EXPECT_EQ(request.provider, LLMProvider::local);
  EXPECT_EQ(request.orlanza->seed, 18446744073709551615ull);
  EXPECT_EQ(request.temperature, 0.8f);
  EXPECT_EQ(request.messages[1].timestamp,
            std::chrono::system_clock::time_point(std::chrono::sys_days(std::chrono::year(2025) / 3 / 1)) +
                std::chrono::hours(9) + std::chrono::minutes(30));
  // Floats come back in their shortest float form, keys in coding-key order.
  EXPECT_EQ(answerJSON(request), body);
}

TEST(ApiChatRequest, ContentShapesAndTheirPlainText) {
  struct Case {
    std::string content;
    std::optional<std::string> text;
    bool none;
    std::size_t fragments;
  };
  const Case cases[] = {
      {R"("hello")", "hello", false, 0},
      {R"([{"type":"text","text":"ab"},{"type":"image","image_url":"data:image/png;base64,AAAA"},{"type":"text","text":"cd"}])",
       "abcd", false, 3},
      {"null", std::nullopt, true, 0},
      {"[]", std::nullopt, false, 0},
      {R"([{"type":"Text","text":"x"},{"type":"image_url","text":"y"}])", std::nullopt, false, 2},
  };
  for (const auto& c : cases) {
    auto message = readBody<ChatCompletionRequest>(withMessage(R"({"role":"user","content":)" + c.content + "}"))
                       .messages.at(0);
    EXPECT_EQ(message.content.asString(), c.text) << c.content;
    EXPECT_EQ(message.content.isNone(), c.none) << c.content;
    const auto* parts = message.content.fragmentsValue();
    EXPECT_EQ(parts ? parts->size() : 0u, c.fragments) << c.content;
    EXPECT_EQ(readBody<ChatMessageRequestData>(answerJSON(message)), message) << c.content;
  }
}

TEST(ApiChatRequest, RefusalsNameTheFirstFaultInCodingKeyOrder) {
  const std::string shape = "The given data was not valid input: Expected String, [ContentFragment], or nil";
  struct Case {
    std::string body;
    std::string message;
  };
  const Case cases[] = {
      {R"({"messages":[]})", "Coding key `quib` not found."},
      {R"({"messages":[],"quib":{}})", "Coding key `owner_id` not found."},
      {R"({"quib":{"owner_id":"o"}})", "Coding key `messages` not found."},
      {"{}", "Coding key `messages` not found."},
      {R"({"messages":[],"stop":"END"})", "Type mismatch for `stop` key, expected `Array<Any>` type."},
      {R"({"messages":{},"quib":{"owner_id":"o"}})", "Type mismatch for `messages` key, expected `Array<Any>` type."},
      {R"({"messages":[],"quib":{"owner_id":"o"},"max_tokens":"64"})",
       "Type mismatch for `max_tokens` key, expected `Int` type."},
      {R"({"messages":null,"quib":{"owner_id":"o"}})", "Value not found for `messages` key."},
      {withMessage(R"({"role":"user"})"), "Coding key `content` not found."},
      {withMessage(R"({"content":"x"})"), "Coding key `role` not found."},
      {withMessage(R"({"role":"user","content":42})"), shape},
      {withMessage(R"({"role":"user","content":[{"type":"image","image_url":{"url":"x"}}]})"), shape},
      {withMessage(R"({"role":"user","content":[{"text":"no type"}]})"), shape},
      {withMessage(R"({"role":"user","content":[{"type":"image","image_url":"not a url"}]})"), shape},
      {withMessage(R"({"role":"tool","content":"x"})"),
       "The given data was not valid input: Cannot initialize ChatMessageRequestRole from invalid String value tool"},
      {withMessage(R"({"role":"developer","content":"x"})"),
       "The given data was not valid input: Cannot initialize ChatMessageRequestRole from invalid String value developer"},
      {R"({"messages":[],"quib":{"owner_id":"o"},"provider":"remote"})",
       "The given data was not valid input: Cannot initialize LLMProvider from invalid String value remote"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeFailure<ChatCompletionRequest>(c.body), c.message) << c.body;
  // The path of a fault inside the messages names its position.
  EXPECT_EQ(decodeFailure<ChatCompletionRequest>(withMessage(R"({"role":"user","content":"x","timestamp":5})")),
            "Type mismatch for `messages.0.timestamp` key, expected `String` type.");
}

TEST(ApiChatRequest, NullsAndUnknownKeysReadAsAbsent) {
  auto request = readBody<ChatCompletionRequest>(
      R"({"messages":[],"quib":{"owner_id":"o"},"stream":null,"model":null,"n":3,"user":"u","Model":"x"})");
  EXPECT_FALSE(request.stream);
  EXPECT_FALSE(request.model);
}

TEST(ApiChatRequest, TimestampsFollowTheChannelsDateForm) {
  const auto numeric = withMessage(R"({"role":"user","content":"x","timestamp":762514200})");
  const auto text = withMessage(R"({"role":"user","content":"x","timestamp":"2025-03-01T09:30:00Z"})");
  EXPECT_EQ(decodeFailure<ChatCompletionRequest>(text), "decoded");
  EXPECT_NE(decodeFailure<ChatCompletionRequest>(numeric), "decoded");
  // The realtime channel counts seconds from 2001-01-01.
  auto realtime = platform::json::decode<ChatCompletionRequest>(numeric, ApiCoding::realtimeDecoding());
  auto http = readBody<ChatCompletionRequest>(text);
  EXPECT_EQ(realtime.messages[0].timestamp, http.messages[0].timestamp);
  EXPECT_NE(decodeFailure<ChatCompletionRequest>(text, ApiCoding::realtimeDecoding()), "decoded");
}

TEST(ApiChatRequest, SteeringOptionsAreCheckedModeFirst) {
  struct Case {
    std::string options;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"{}", std::nullopt},
      {R"({"mode":"off","trace":"full"})", std::nullopt},
      {R"({"mode":"dense","trace":"verbose"})", "orlanza.trace must be one of automatic, off, summary, full"},
      {R"({"mode":"strong"})", "orlanza.mode must be one of off, lexical, dense"},
      {R"({"mode":"Dense","trace":"verbose"})", "orlanza.mode must be one of off, lexical, dense"},
  };
  for (const auto& c : cases) {
    auto request =
        readBody<ChatCompletionRequest>(R"({"messages":[],"quib":{"owner_id":"o"},"orlanza":)" + c.options + "}");
    EXPECT_EQ(request.orlanza->refusal(), c.refusal) << c.options;
  }
}

}  // namespace
}  // namespace quib
