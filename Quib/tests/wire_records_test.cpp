#include "Quib/providers/ChatWire.h"
#include "Quib/providers/EmbeddingWire.h"
#include "Quib/providers/MessagesWire.h"
#include "Quib/providers/NetworkService.h"
#include "platform/json/Json.h"

#include <gtest/gtest.h>

namespace quib {
namespace {

using Chat = Requests::Chat::Get;
using Messages = Requests::Messages::Create;
using Event = Requests::Messages::StreamEvent;
using Embedding = Requests::Embedding::Get;

template <class T>
T read(std::string_view json) {
  return platform::json::decode<T>(json, NetworkService::answerReading());
}

TEST(ChatWire, WritesOnlyWhatIsSet) {
  Chat request{.model = "m", .messages = {{"user", std::nullopt, ""}}};
  EXPECT_EQ(platform::json::encode(request), R"({"model":"m","messages":[{"role":"user","content":""}]})");
  Chat::Tool tool{.function = {.name = "f"}};
  EXPECT_EQ(platform::json::encode(tool), R"({"type":"function","function":{"name":"f"}})");
  EXPECT_EQ(platform::json::encode(Chat::ToolCall{}), "{}");
  Chat full{.model = "m",
            .messages = {},
            .maxTokens = 10,
            .temperature = static_cast<double>(0.8f),
            .topP = 1.0,
            .stream = false,
            .tools = std::vector<Chat::Tool>{},
            .reasoningEffort = "low"};
  EXPECT_EQ(platform::json::encode(full),
            R"({"model":"m","messages":[],"max_tokens":10,"temperature":0.800000011920929,"top_p":1,)"
            R"("stream":false,"tools":[],"reasoning_effort":"low"})");
}

TEST(ChatWire, ReadsContentInEveryForm) {
  struct Case {
    const char* content;
    const char* text;
  } cases[] = {
      {"null", ""},
      {R"("plain")", "plain"},
      {R"([{"type":"text","text":"Hel"},{"type":"text","text":"lo"}])", "Hello"},
      {R"([{"type":"thinking","thinking":[{"text":"a"},{"text":"b"}]},{"type":"text","text":"Hi"}])", "Hi"},
      {R"([{"type":"image_url","image_url":"x"}])", ""},
      {R"([{"type":"Text","text":"no"}])", ""},
  };
  for (const auto& c : cases) {
    auto message = read<Chat::Message>(std::string(R"({"role":"assistant","content":)") + c.content + "}");
    EXPECT_EQ(message.content, c.text) << c.content;
  }
  EXPECT_EQ(read<Chat::Message>(R"({"role":"user"})").content, "");
  auto thinking = read<Requests::Chat::MistralContent>(
      R"([{"type":"thinking","thinking":[{"text":"a"},{"text":"b"}]},{"type":"text","text":"Hi"}])");
  EXPECT_EQ(thinking.thinking, "ab");
  auto emptyText = read<Requests::Chat::MistralContent>(R"([{"type":"text"}])");
  EXPECT_EQ(emptyText.text, "");
  EXPECT_FALSE(read<Requests::Chat::MistralContent>(R"([{"type":"image_url"}])").text);
  EXPECT_THROW(read<Chat::Message>(R"({"role":"user","content":{"a":1}})"), platform::json::DecodeError);
  EXPECT_THROW(read<Chat::Message>(R"({"role":"user","content":[{"text":"x"}]})"), platform::json::DecodeError);
}

TEST(ChatWire, ReadsToolCallArgumentsWithoutFailing) {
  struct Case {
    const char* function;
    const char* arguments;
  } cases[] = {
      {R"({"name":"f","arguments":"{ \"a\": 1 }"})", R"({ "a": 1 })"},
      {R"({"name":"f","arguments":{"a": 1, "b": "NaN"}})", R"({"a":1,"b":"NaN"})"},
      {R"({"name":"f"})", "{}"},
      {R"({"name":"f","arguments":null})", "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(read<Chat::ToolCall::Function>(c.function).arguments, c.arguments) << c.function;
}

TEST(ChatWire, AResultFailsWholeOnABadChoice) {
  const char* good = R"({"id":"i","object":"o","created":1,"model":"m","choices":[{"index":0,
    "message":{"role":"assistant","content":"x","tool_calls":[{"function":{"name":"f","arguments":"{}"}}]},
    "finish_reason":"stop"}],"usage":{"prompt_tokens":12,"completion_tokens":34,"total_tokens":46}})";
  auto result = read<Chat::Result>(good);
  EXPECT_EQ(result.choices.at(0).message.toolCalls->at(0).function->name, "f");
  EXPECT_EQ(result.usage.description(), "Prompt Tokens: 12\nCompletion Tokens: 34\nTotal Tokens: 46");
  std::string nullReason = good;
  nullReason.replace(nullReason.find(R"("stop")"), 6, "null");
  EXPECT_THROW(read<Chat::Result>(nullReason), platform::json::DecodeError);
}

TEST(MessagesWire, WritesOnlyWhatIsSet) {
  Messages request{.model = "m", .messages = {{"user", ""}}, .maxTokens = 5};
  EXPECT_EQ(platform::json::encode(request),
            R"({"model":"m","messages":[{"role":"user","content":""}],"max_tokens":5})");
  Messages::Tool tool{.name = "t", .inputSchema = JSONValue::object({})};
  EXPECT_EQ(platform::json::encode(tool), R"({"name":"t","input_schema":{}})");
  EXPECT_EQ(platform::json::encode(Messages::ToolChoice{"auto", std::nullopt}), R"({"type":"auto"})");
  EXPECT_EQ(platform::json::encode(Messages::ToolChoice{"tool", "t"}), R"({"type":"tool","name":"t"})");
  EXPECT_THROW(read<Messages::Message>(R"({"role":"user"})"), platform::json::DecodeError);
}

TEST(MessagesWire, ReadsTextAndToolUsesFromBlocks) {
  auto result = read<Messages::Result>(R"({"id":"i","model":"m","role":"assistant","content":[
      {"type":"thinking","thinking":"hm"},{"type":"text","text":"Hel"},
      {"type":"tool_use","id":"a","name":"first","input":{"x":1}},{"type":"Text","text":"!"},{"type":"text"},
      {"type":"text","text":"lo"},{"type":"tool_use","name":"second","input":null},{"type":"TOOL_USE","name":"no"}],
      "stop_reason":null,"usage":{"input_tokens":1,"output_tokens":2}})");
  EXPECT_EQ(result.text(), "Hello");
  ASSERT_EQ(result.toolUses().size(), 2u);
  EXPECT_EQ(result.toolUse()->name, "first");
  EXPECT_EQ(result.toolUse()->input->jsonString(), R"({"x":1})");
  EXPECT_FALSE(result.toolUses()[1].input);
  EXPECT_FALSE(result.stopReason);

  auto empty = read<Messages::Result>(
      R"({"id":"i","model":"m","role":"assistant","content":[],"usage":{"input_tokens":1,"output_tokens":2}})");
  EXPECT_EQ(empty.text(), "");
  EXPECT_FALSE(empty.toolUse());
  for (const char* broken : {R"({"model":"m","role":"a","content":[],"usage":{"input_tokens":1,"output_tokens":2}})",
                             R"({"id":"i","model":"m","role":"a","content":[]})",
                             R"({"id":"i","model":"m","role":"a","content":[{"text":"x"}],
                                 "usage":{"input_tokens":1,"output_tokens":2}})"}) {
    EXPECT_THROW(read<Messages::Result>(broken), platform::json::DecodeError) << broken;
  }
}

TEST(MessagesWire, ReadsStreamEvents) {
  auto bare = read<Event>(R"({"type":"anything"})");
  EXPECT_FALSE(bare.delta || bare.usage || bare.message);
  auto text = read<Event>(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hi"}})");
  EXPECT_EQ(text.delta->text, "Hi");
  auto partial = read<Event>(R"({"type":"content_block_delta","delta":{"type":"input_json_delta","partial_json":"{\"a"}})");
  EXPECT_EQ(partial.delta->partialJson, R"({"a)");
  EXPECT_THROW(read<Event>(R"({"type":"message_delta","delta":{"stop_reason":"x"},"usage":{"output_tokens":1}})"),
               platform::json::DecodeError);
  auto stop = read<Event>(
      R"({"type":"message_delta","delta":{"stop_reason":"max_tokens"},"usage":{"input_tokens":1,"output_tokens":1}})");
  EXPECT_EQ(stop.delta->stopReason, "max_tokens");
  auto start = read<Event>(R"({"type":"message_start","message":{"id":"i","model":"m","role":"assistant",
      "content":[],"usage":{"input_tokens":4,"output_tokens":1}}})");
  EXPECT_EQ(start.message->id, "i");
  EXPECT_EQ(start.message->usage->inputTokens, 4);
  EXPECT_THROW(read<Event>(R"({"delta":{}})"), platform::json::DecodeError);
  EXPECT_THROW(read<Event>(R"({"type":3})"), platform::json::DecodeError);
}

TEST(EmbeddingWire, ReadsAnswersAndWritesRequests) {
  Embedding request{{"a", "b"}, "mistral-embed", "float"};
  EXPECT_EQ(platform::json::encode(request), R"({"input":["a","b"],"model":"mistral-embed","encoding_format":"float"})");
  auto result = read<Embedding::Result>(R"({"object":"list","model":"m","data":[
      {"object":"embedding","embedding":[0.5,"NaN"],"index":1},{"object":"embedding","embedding":[1],"index":0}],
      "usage":{"prompt_tokens":2,"total_tokens":2,"completion_tokens":0}})");
  EXPECT_FALSE(result.id);
  EXPECT_EQ(result.data.at(0).index, 1);
  EXPECT_TRUE(std::isnan(result.data.at(0).embedding.at(1)));
  EXPECT_FALSE(result.usage.requestCount || result.usage.promptAudioSeconds || result.usage.promptTokenDetails);
  EXPECT_EQ(platform::json::encode(result.usage), R"({"prompt_tokens":2,"total_tokens":2,"completion_tokens":0})");
  EXPECT_THROW(read<Embedding::Result>(R"({"object":"list","model":"m","data":[{"object":"e","embedding":"AAAA","index":0}],
      "usage":{"prompt_tokens":2,"total_tokens":2,"completion_tokens":0}})"), platform::json::DecodeError);
  EXPECT_THROW(read<Embedding::Result>(R"({"object":"list","model":"m","data":[],
      "usage":{"prompt_tokens":2,"total_tokens":2}})"), platform::json::DecodeError);
}

}  // namespace
}  // namespace quib
