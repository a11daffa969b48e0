#include "Quib/providers/ProviderUnavailable.h"
#include "Quib/testing/Router.h"

#include <gtest/gtest.h>

namespace quib {
namespace {

using http::testing::ScriptedAnswer;
using nlohmann::json;
using testing::Router;
using testing::ScriptedLocalInference;

std::vector<json> dictionaries() {
  return {json{{"role", "system"}, {"content", "A"}}, json{{"role", "user"}, {"content", "Hi"}},
          json{{"role", "user"}, {"content", ""}},    json{{"role", "user"}, {"content", 3}},
          json{{"role", "system"}, {"content", "B"}}};
}

TEST(PlainRun, SendsTheConversationToMistralAndAnswersWithTheFirstChoice) {
  Router router;
  router.vendors.server.answer("POST", testing::mistralChatPath,
                               testing::mistralAnswer(R"({"role":"assistant","content":"Hello"})", "length"));
  ChatGenerationParameters parameters;
  parameters.temperature = 0;
  auto result = router.provider.run(dictionaries(), parameters, 1000, "mistral-medium-latest", LLMProvider::mistral, {},
                                    std::nullopt, router.logger());
  ASSERT_EQ(result.choices.size(), 1u);
  EXPECT_EQ(result.choices[0].message.content, "Hello");
  EXPECT_EQ(result.choices[0].finishReason, "length");
  EXPECT_EQ(result.usage.totalTokens, 11);
  EXPECT_EQ(router.body(), json::parse(R"({"model":"mistral-medium-latest","messages":[
      {"role":"system","content":"A\n\nB"},{"role":"user","content":"Hi"}],
      "max_tokens":1000,"temperature":0,"top_p":1,"stream":false,"reasoning_effort":"none"})"));
  EXPECT_EQ(router.vendors.log.lines().front(), "info \u269c\ufe0f Sending messages: 1");
  EXPECT_EQ(router.requestsCounted("mistral-medium-latest"), 1);
  EXPECT_EQ(router.metrics.timer(ModelProvider::durationTimer).count, 1);
}

TEST(PlainRun, APlainTextPromptIsOneUserMessage) {
  Router router;
  router.vendors.server.answer("POST", testing::mistralChatPath,
                               ScriptedAnswer::json(R"({"id":"c","object":"o","created":1,"model":"m","choices":[],
                                   "usage":{"prompt_tokens":1,"completion_tokens":0,"total_tokens":1}})"));
  auto result = router.provider.run(std::string("Hi there"), {}, std::nullopt, "mistral-small-latest",
                                    LLMProvider::mistral, {}, std::nullopt, router.logger());
  EXPECT_EQ(router.body()["messages"], json::parse(R"([{"role":"user","content":"Hi there"}])"));
  EXPECT_EQ(router.body()["temperature"], static_cast<double>(0.7f));
  EXPECT_EQ(router.body()["top_p"], static_cast<double>(0.9f));
  EXPECT_EQ(router.body()["max_tokens"], 512);
  ASSERT_EQ(result.choices.size(), 1u);
  EXPECT_EQ(result.choices[0].message.role, "assistant");
  EXPECT_EQ(result.choices[0].message.content, "");
  EXPECT_EQ(result.choices[0].finishReason, "stop");
}

TEST(PlainRun, SendsTheConversationToTinkerWithTheThinkingFloor) {
  Router router;
  router.vendors.server.answerOnce("POST", testing::tinkerMessagesPath,
                                   testing::messagesAnswer(R"([{"type":"text","text":"Yo"}])", "end_turn"));
  router.vendors.server.answerOnce("POST", testing::tinkerMessagesPath,
                                   ScriptedAnswer::json(R"({"id":"i","model":"m","role":"assistant","content":[],
                                       "usage":{"input_tokens":1,"output_tokens":2}})"));
  auto result = router.provider.run(dictionaries(), {}, 1000, "Qwen/Qwen3-8B", LLMProvider::tinker, {}, std::nullopt,
                                    router.logger());
  EXPECT_EQ(result.choices[0].message.content, "Yo");
  EXPECT_EQ(result.choices[0].finishReason, "end_turn");
  EXPECT_EQ(result.usage.promptTokens, 3);
  EXPECT_EQ(result.usage.totalTokens, 7);
  EXPECT_EQ(router.body(), json::parse(R"({"model":"Qwen/Qwen3-8B","system":"A\n\nB",
      "messages":[{"role":"user","content":"Hi"}],"max_tokens":4096,
      "temperature":0.699999988079071,"top_p":0.8999999761581421})"));
  auto second = router.provider.run(dictionaries(), {}, 5000, "Qwen/Qwen3-8B", LLMProvider::tinker, {}, std::nullopt,
                                    router.logger());
  EXPECT_EQ(second.choices[0].finishReason, "stop");
  EXPECT_EQ(router.body(1)["max_tokens"], 5000);
  EXPECT_EQ(router.vendors.server.requests().at(0).header("x-api-key"), "tinker-key");
}

TEST(PlainRun, RunsOnTheDeviceWithTheTurnsSampling) {
  Router router;
  router.local->events = {ScriptedLocalInference::text("  Hel"), ScriptedLocalInference::toolCall("f", "{}"),
                          ScriptedLocalInference::orlanza(json{{"a", 1}}), ScriptedLocalInference::text("lo\n"),
                          ScriptedLocalInference::orlanza(json{{"a", 2}})};
  ChatGenerationParameters parameters;
  parameters.kvBits = 4;
  auto result = router.provider.run(dictionaries(), parameters, 1000, std::nullopt, LLMProvider::local,
                                    {{"p1", "d1", "text", 0.5f, std::nullopt, std::nullopt}}, LocalTurnContext{"owner"},
                                    router.logger());
  EXPECT_EQ(result.choices[0].message.content, "Hello");
  EXPECT_EQ(result.usage.totalTokens, 0);
  EXPECT_EQ(result.orlanza, json({{"a", 2}}));
  auto generation = router.local->generations().at(0);
  EXPECT_EQ(generation.system, "A\n\nB");
  ASSERT_EQ(generation.messages.size(), 1u);
  EXPECT_EQ(generation.modelID, ModelConfig::defaultLocalModel());
  EXPECT_EQ(generation.sampling.maxTokens, 1000);
  EXPECT_EQ(generation.sampling.kvBits, 4);
  EXPECT_EQ(generation.sampling.temperature, 0.7f);
  EXPECT_EQ(generation.retrieved.at(0).id, "p1");
  EXPECT_EQ(generation.turn->ownerId, "owner");
  EXPECT_FALSE(generation.tools);
}

TEST(PlainRun, AFailedCallIsStillCounted) {
  Router router;
  router.vendors.server.answer("POST", testing::mistralChatPath, ScriptedAnswer::text("down", 500));
  EXPECT_THROW(router.provider.run(dictionaries(), {}, std::nullopt, std::nullopt, LLMProvider::mistral, {},
                                   std::nullopt, router.logger()),
               NetworkError);
  EXPECT_EQ(router.requestsCounted("mistral-large-4"), 1);
  EXPECT_EQ(router.body()["reasoning_effort"], "low");
  EXPECT_EQ(router.body()["max_tokens"], 4096);  // mistral-large-4 thinks
  router.local->failure = "model missing";
  EXPECT_THROW(router.provider.run(dictionaries(), {}, std::nullopt, std::nullopt, LLMProvider::local, {},
                                   std::nullopt, router.logger()),
               std::runtime_error);
}

TEST(UtilityRun, ChoosesTheModelAndWritesItsDefaults) {
  Router router;
  router.vendors.server.answer("POST", testing::mistralChatPath,
                               testing::mistralAnswer(R"({"role":"assistant","content":""})"));
  // tinker's utility model is of the Mistral family: the call goes to Mistral.
  auto result = router.provider.run(std::string("Sum up"), std::string("Be brief"), std::nullopt, std::nullopt,
                                    std::nullopt, LLMProvider::tinker, false, router.logger());
  EXPECT_EQ(result.content, "Unknown");
  EXPECT_EQ(router.body(), json::parse(R"({"model":"mistral-tiny","messages":[
      {"role":"system","content":"Be brief"},{"role":"user","content":"Sum up"}],
      "max_tokens":128,"temperature":0.800000011920929,"top_p":1,"stream":false})"));
  EXPECT_EQ(router.vendors.log.lines().front(), "info Sending chat request via Model Provider.");
}

TEST(UtilityRun, AddsTheNoThinkSuffixOnTinker) {
  Router router;
  router.vendors.server.answer("POST", testing::tinkerMessagesPath,
                               testing::messagesAnswer(R"([{"type":"text","text":"done"}])"));
  struct Case {
    const char* model;
    const char* content;
    int maxTokens;
  } cases[] = {{"org/QWEN3-8b", "P /no_think", 4096}, {"org/Qwen3-8B-2507", "P", 128}, {"org/other", "P", 128}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto result = router.provider.run(std::string("P"), std::nullopt, std::nullopt, 0.5f, std::string(cases[i].model),
                                      LLMProvider::tinker, false, router.logger());
    EXPECT_EQ(result.content, "done");
    EXPECT_EQ(router.body(i), json::parse(std::string(R"({"model":")") + cases[i].model +
                                          R"(","messages":[{"role":"user","content":")" + cases[i].content +
                                          R"("}],"max_tokens":)" + std::to_string(cases[i].maxTokens) +
                                          R"(,"temperature":0.5,"top_p":1})"))
        << cases[i].model;
  }
}

TEST(UtilityRun, BackgroundWorkOnTheDeviceNeedsTheSetting) {
  Router router;
  try {
    router.provider.run(std::string("P"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, LLMProvider::local,
                        true, router.logger());
    FAIL() << "ran";
  } catch (const ProviderUnavailable& error) {
    EXPECT_STREQ(error.what(), "Utility generations are off for local; set QUIB_LOCAL_UTILITY=1 to enable.");
  }
  EXPECT_EQ(router.requestsCounted(ModelConfig::defaultLocalModel().c_str()), 1);
  router.local->events = {ScriptedLocalInference::text(" ok ")};
  router.vendors.set("QUIB_LOCAL_UTILITY", "YES");
  auto result = router.provider.run(std::string("P"), std::nullopt, 50, 0.1f, std::nullopt, LLMProvider::local, true,
                                    router.logger());
  EXPECT_EQ(result.content, "ok");
  auto sampling = router.local->generations().at(0).sampling;
  EXPECT_EQ(sampling.temperature, 0.6f);
  EXPECT_EQ(sampling.maxTokens, 50);
  EXPECT_EQ(sampling.kvGroupSize, 64);
}

}  // namespace
}  // namespace quib
