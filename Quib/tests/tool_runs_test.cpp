#include "Quib/providers/ProviderUnavailable.h"
#include "Quib/testing/Router.h"

#include <gtest/gtest.h>

namespace quib {
namespace {

using http::testing::ScriptedAnswer;
using nlohmann::json;
using testing::Router;
using testing::ScriptedLocalInference;
using Chat = Requests::Chat::Get;

std::vector<Chat::Tool> tools() {
  return {{"function", {"lookup", "Finds things", JSONValue::object({{"type", "object"}})}},
          {"function", {"", std::nullopt, std::nullopt}},
          {"function", {"bare", std::nullopt, std::nullopt}}};
}

std::vector<Chat::Message> messages() {
  return {{"system", std::nullopt, "ignored on tinker"},
          {"user", std::nullopt, "Find it"},
          {"assistant", std::vector<Chat::ToolCall>{{"c1", "function", Chat::ToolCall::Function{"lookup", "{}"}}}, ""}};
}

TEST(ToolRun, OffersToolsToTinkerAndReadsItsToolUses) {
  Router router;
  router.vendors.server.answer("POST", testing::tinkerMessagesPath, testing::messagesAnswer(R"([
      {"type":"text","text":"On it"},{"type":"tool_use","id":"a","name":"lookup","input":{"q":"NaN"}},
      {"type":"tool_use","id":"b","name":""},{"type":"tool_use","id":"c","name":"bare"}])"));
  auto result = router.provider.runWithTools(std::string("Sys"), messages(), tools(), 1000, 0.7f, "org/model",
                                             LLMProvider::tinker, router.logger());
  EXPECT_EQ(result.text, "On it");
  ASSERT_EQ(result.toolCalls.size(), 2u);
  EXPECT_EQ(result.toolCalls[0].name, "lookup");
  EXPECT_EQ(result.toolCalls[0].arguments, R"({"q":"NaN"})");
  EXPECT_EQ(result.toolCalls[1].arguments, "{}");
  EXPECT_EQ(router.body(), json::parse(R"({"model":"org/model","system":"Sys",
      "messages":[{"role":"user","content":"Find it"}],"max_tokens":1000,"temperature":0.699999988079071,
      "tools":[{"name":"lookup","description":"Finds things","input_schema":{"type":"object"}},
               {"name":"bare","input_schema":{}}],"tool_choice":{"type":"auto"}})"));

  router.provider.runWithTools(std::nullopt, messages(), std::vector<Chat::Tool>{}, 10, 0.7f, "org/model",
                               LLMProvider::tinker, router.logger());
  EXPECT_EQ(router.body(1)["tools"], json::array());
  EXPECT_EQ(router.body(1)["tool_choice"], json::parse(R"({"type":"auto"})"));
  router.provider.runWithTools(std::nullopt, messages(), std::nullopt, 10, 0.7f, "org/model", LLMProvider::tinker,
                               router.logger());
  EXPECT_FALSE(router.body(2).contains("tools") || router.body(2).contains("tool_choice"));
}

TEST(ToolRun, OffersToolsToMistralUnchanged) {
  Router router;
  router.vendors.server.answer("POST", testing::mistralChatPath, testing::mistralAnswer(R"({"role":"assistant",
      "content":"Calling","tool_calls":[{"function":{"name":"lookup","arguments":{"q": 1}}},{"id":"x"},
      {"function":{"name":"","arguments":"{}"}},{"function":{"name":"bare","arguments":"{ }"}}]})"));
  auto result = router.provider.runWithTools(std::string("Sys"), messages(), tools(), 1000, 0.7f, "codestral-latest",
                                             LLMProvider::mistral, router.logger());
  EXPECT_EQ(result.text, "Calling");
  ASSERT_EQ(result.toolCalls.size(), 2u);
  EXPECT_EQ(result.toolCalls[0].arguments, R"({"q":1})");
  EXPECT_EQ(result.toolCalls[1].arguments, "{ }");
  EXPECT_EQ(router.body(), json::parse(R"({"model":"codestral-latest","messages":[
      {"role":"system","content":"Sys"},{"role":"system","content":"ignored on tinker"},
      {"role":"user","content":"Find it"},
      {"role":"assistant","content":"","tool_calls":[{"id":"c1","type":"function","function":{"name":"lookup","arguments":"{}"}}]}],
      "max_tokens":1000,"temperature":0.699999988079071,"top_p":0.8999999761581421,"stream":false,
      "tools":[{"type":"function","function":{"name":"lookup","description":"Finds things","parameters":{"type":"object"}}},
               {"type":"function","function":{"name":""}},{"type":"function","function":{"name":"bare"}}]})"));
  router.provider.runWithTools(std::nullopt, {}, std::nullopt, 10, 0, "mistral-large-4", LLMProvider::mistral,
                               router.logger());
  EXPECT_EQ(router.body(1)["top_p"], 1.0);
  EXPECT_EQ(router.body(1)["max_tokens"], 4096);
  EXPECT_EQ(router.body(1)["reasoning_effort"], "low");
}

TEST(ToolRun, RunsOnTheDeviceAtItsOwnTemperature) {
  Router router;
  router.local->events = {ScriptedLocalInference::text(" Sure "), ScriptedLocalInference::toolCall("lookup", R"({"q":1})")};
  auto result = router.provider.runWithTools(std::string("Sys"), messages(), tools(), 1000, 0.2f, std::nullopt,
                                             LLMProvider::local, router.logger());
  EXPECT_EQ(result.text, "Sure");
  ASSERT_EQ(result.toolCalls.size(), 1u);
  EXPECT_EQ(result.toolCalls[0].arguments, R"({"q":1})");
  auto generation = router.local->generations().at(0);
  EXPECT_EQ(generation.sampling.temperature, 0.6f);
  EXPECT_EQ(generation.sampling.maxTokens, 1000);
  EXPECT_EQ(generation.tools->size(), 3u);
  EXPECT_EQ(generation.messages.size(), 3u);
}

struct Sentiment {
  std::string sentiment;
  double confidence;
  static Sentiment decode(const platform::json::Decoder& in) {
    auto object = in.object();
    return {object.required<std::string>("sentiment"), object.required<double>("confidence")};
  }
};

JSONValue sentimentSchema() {
  return JSONValue::object({{"type", "object"}, {"required", JSONValue::array({"sentiment", "confidence"})}});
}

TEST(StructuredRun, AsksTinkerForOneToolCall) {
  Router router;
  router.vendors.set("UTILITY_MODEL", "org/Qwen3-4B");
  router.vendors.server.answerOnce("POST", testing::tinkerMessagesPath, testing::messagesAnswer(R"([
      {"type":"tool_use","name":"other","input":{"sentiment":"positive","confidence":0.5}}])"));
  auto result = router.provider.runStructured<Sentiment>("I love it", std::string("Judge"), "sentiment",
                                                         std::string("The mood"), sentimentSchema(), std::nullopt,
                                                         LLMProvider::tinker, router.logger());
  EXPECT_EQ(result.value.sentiment, "positive");
  EXPECT_EQ(result.usage.totalTokens, 7);
  EXPECT_EQ(router.body(), json::parse(R"({"model":"org/Qwen3-4B","system":"Judge",
      "messages":[{"role":"user","content":"I love it /no_think"}],"max_tokens":4096,"temperature":0,
      "tools":[{"name":"sentiment","description":"The mood","input_schema":
          {"type":"object","required":["sentiment","confidence"]}}],
      "tool_choice":{"type":"tool","name":"sentiment"}})"));

  router.vendors.server.answerOnce("POST", testing::tinkerMessagesPath,
                                   testing::messagesAnswer(R"([{"type":"text","text":"{\"sentiment\":\"x\",\"confidence\":1}"}])"));
  EXPECT_THROW(router.provider.runStructured<Sentiment>("P", std::nullopt, "sentiment", std::nullopt, sentimentSchema(),
                                                        std::nullopt, LLMProvider::tinker, router.logger()),
               NetworkError);
  EXPECT_EQ(router.requestsCounted("org/Qwen3-4B"), 2);
}

TEST(StructuredRun, PutsTheSchemaIntoMistralsSystemPrompt) {
  Router router;
  router.vendors.server.answerOnce("POST", testing::mistralChatPath, testing::mistralAnswer(R"({"role":"assistant",
      "content":"Here you go:\n```json\n{\"sentiment\":\"mixed\",\"confidence\":0.25}\n```\nDone."})"));
  auto result = router.provider.runStructured<Sentiment>("P", std::string("Judge"), "sentiment", std::nullopt,
                                                         sentimentSchema(), 64, LLMProvider::tinker, router.logger());
  EXPECT_EQ(result.value.sentiment, "mixed");
  EXPECT_EQ(result.usage.totalTokens, 11);
  EXPECT_EQ(router.body(), json::parse(R"({"model":"mistral-tiny","messages":[
      {"role":"system","content":"Judge\n\nRespond with ONLY a single JSON object for `sentiment` that matches this JSON schema exactly. No prose, no code fences, no explanations.\nSchema: {\"required\":[\"sentiment\",\"confidence\"],\"type\":\"object\"}"},
      {"role":"user","content":"P"}],"max_tokens":64,"temperature":0,"top_p":1,"stream":false})"));

  router.vendors.server.answerOnce("POST", testing::mistralChatPath,
                                   testing::mistralAnswer(R"({"role":"assistant","content":"} nothing {"})"));
  EXPECT_THROW(router.provider.runStructured<Sentiment>("P", std::nullopt, "sentiment", std::nullopt, sentimentSchema(),
                                                        std::nullopt, LLMProvider::mistral, router.logger()),
               NetworkError);
  router.vendors.server.answerOnce("POST", testing::mistralChatPath,
                                   testing::mistralAnswer(R"({"role":"assistant","content":"{\"sentiment\":1}"})"));
  EXPECT_THROW(router.provider.runStructured<Sentiment>("P", std::nullopt, "sentiment", std::nullopt, sentimentSchema(),
                                                        std::nullopt, LLMProvider::mistral, router.logger()),
               platform::json::DecodeError);
}

TEST(StructuredRun, RunsOnTheDeviceOnlyWithTheSetting) {
  Router router;
  EXPECT_THROW(router.provider.runStructured<Sentiment>("P", std::nullopt, "sentiment", std::nullopt, sentimentSchema(),
                                                        std::nullopt, LLMProvider::local, router.logger()),
               ProviderUnavailable);
  router.vendors.set("QUIB_LOCAL_UTILITY", "1");
  router.local->events = {ScriptedLocalInference::text(R"( {"sentiment":"neutral","confidence":1} )")};
  auto result = router.provider.runStructured<Sentiment>("P", std::nullopt, "sentiment", std::string("d"),
                                                         sentimentSchema(), std::nullopt, LLMProvider::local,
                                                         router.logger());
  EXPECT_EQ(result.value.sentiment, "neutral");
  auto generation = router.local->generations().at(0);
  EXPECT_EQ(generation.system->rfind("Respond with ONLY a single JSON object for `sentiment` (d) that", 0), 0u);
  EXPECT_EQ(generation.sampling.maxTokens, 128);
}

}  // namespace
}  // namespace quib
