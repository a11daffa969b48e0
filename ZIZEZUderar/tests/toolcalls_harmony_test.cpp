// Harmony frames of the gpt_oss dialect: header parsing, the frame parser,
// the output router and a whole generation through the engine.
#include <gtest/gtest.h>

#include "ZIZEZUderar/generate/AsyncGeneration.h"
#include "ZIZEZUderar/testing/ByteTokenizer.h"
#include "ZIZEZUderar/testing/ForcedSequenceModel.h"
#include "ZIZEZUderar/toolcalls/HarmonyFrames.h"
#include "array/Ops.h"

namespace zizezuderar {
namespace {

using testing::ByteTokenizer;
using testing::ForcedSequenceModel;

const std::vector<std::string> vocabulary{
    "<unk>",       "<|start|>", "<|channel|>", "<|message|>", "<|end|>",      "<|call|>",  "<|return|>",
    "<|constrain|>", "assistant", "analysis",  "commentary",  "final",        " to=functions.get_weather ",
    "json",        "Hmm",       "Hello",       " world",      R"({"city": "Paris"})", "[1]", " to=browser.search",
    " to=functions.",
};
enum : TokenId {
  kStart = 1, kChannel, kMessage, kEnd, kCall, kReturn, kConstrain, kAssistant, kAnalysis, kCommentary, kFinal,
  kToWeather, kJson, kHmm, kHello, kWorld, kObject, kArray, kToBrowser, kToNothing
};

std::shared_ptr<ByteTokenizer> tokenizer() { return std::make_shared<ByteTokenizer>(vocabulary); }

TEST(ToolcallsHarmony, HeaderParsing) {
  struct Case {
    const char* text;
    HarmonyChannel channel;
    std::optional<std::string> recipient;
    std::optional<std::string> constrain;
  };
  const std::vector<Case> cases{
      {"<|channel|>analysis", HarmonyChannel::analysis, std::nullopt, std::nullopt},
      {"<|start|>assistant<|channel|>commentary to=functions.get_weather <|constrain|>json", HarmonyChannel::commentary,
       "functions.get_weather", "json"},
      {"<|start|>assistant to=functions.lookup<|channel|>commentary json", HarmonyChannel::commentary,
       "functions.lookup", std::nullopt},
      {"<|start|>assistant<|channel|>final", HarmonyChannel::final, std::nullopt, std::nullopt},
      {"<|start|>assistant", HarmonyChannel::other, std::nullopt, std::nullopt},
      {"<|channel|>final<|channel|>analysis", HarmonyChannel::analysis, std::nullopt, std::nullopt},
      {"<|channel|>commentary xto=functions.a", HarmonyChannel::commentary, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const HarmonyHeader header = HarmonyHeader::parse(c.text);
    EXPECT_EQ(header.channel, c.channel) << c.text;
    EXPECT_EQ(header.recipient, c.recipient) << c.text;
    EXPECT_EQ(header.constrain, c.constrain) << c.text;
  }
  EXPECT_EQ(HarmonyHeader::parse("<|channel|>weird").rawChannel, "weird");
}

TEST(ToolcallsHarmony, FrameParserSteps) {
  auto parser = HarmonyFrameParser::make(tokenizer());
  ASSERT_TRUE(parser);
  EXPECT_FALSE(HarmonyFrameParser::make(std::make_shared<ByteTokenizer>(std::vector<std::string>{"<unk>", "<|start|>"})));
  EXPECT_EQ(parser->semanticStopTokenIDs(), (std::set<TokenId>{kCall, kReturn}));

  // Text outside any frame is a payload of the implicit final header.
  const auto first = parser->push(kHello);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<HarmonyParseStep::Payload>(first[0].step));
  // A frame opener inside a payload closes it as incomplete and opens a header.
  const auto opener = parser->push(kChannel);
  ASSERT_EQ(opener.size(), 2u);
  EXPECT_EQ(std::get<HarmonyFrame>(opener[0].step).terminator, HarmonyTerminator::incomplete);
  parser->push(kAnalysis);
  EXPECT_FALSE(parser->isInsideReasoning());
  parser->push(kMessage);
  EXPECT_TRUE(parser->isInsideReasoning());
  parser->push(kConstrain);  // an ordinary payload token here
  const auto closed = parser->push(kEnd);
  EXPECT_EQ(std::get<HarmonyFrame>(closed.at(0).step).payloadTokenIds, (std::vector<TokenId>{kConstrain}));
  EXPECT_FALSE(parser->isInsideReasoning());
  parser->push(kStart);
  EXPECT_TRUE(parser->finish().empty());  // an open header is dropped
}

struct Outcome {
  std::vector<std::string> events;
  GenerateCompletionInfo info;
};

Outcome generateScript(std::vector<TokenId> script, ToolList tools) {
  ModelContext ctx{{}, std::make_shared<ForcedSequenceModel>(static_cast<std::int64_t>(vocabulary.size()), 1,
                                                             std::move(script), 0),
                   tokenizer()};
  ctx.configuration.toolCallFormat = ToolCallFormat::gptOSS;
  GenerateParameters parameters;
  parameters.temperature = 0;
  parameters.maxTokens = 40;
  auto run = generate(LMInput(nd::fromVector(std::vector<std::int32_t>{kHello}, {1}), std::nullopt), parameters, ctx,
                      std::nullopt, std::nullopt, {}, std::nullopt, std::move(tools));
  Outcome outcome;
  while (auto event = run.stream->next()) {
    if (auto text = event->chunk()) {
      outcome.events.push_back("chunk:" + *text);
    } else if (auto text = event->reasoning()) {
      outcome.events.push_back("reasoning:" + *text);
    } else if (auto call = event->toolCall()) {
      outcome.events.push_back("call:" + call->function.name + JSONValue::object(call->function.arguments).jsonText());
    } else if (auto rejection = event->rejectedToolCall()) {
      outcome.events.push_back("rejected:" + std::string(RejectedToolCall::rawValue(rejection->reason)));
    } else if (auto info = event->info()) {
      outcome.info = *info;
    }
  }
  run.task.value();
  return outcome;
}

ToolList weatherTool() {
  return std::vector<ToolSpecification>{nlohmann::json::parse(R"({"type": "function", "function": {
      "name": "get_weather", "parameters": {"type": "object", "properties": {"city": {"type": "string"}}}}})")};
}

TEST(ToolcallsHarmony, GenerationsInHarmonyFrames) {
  const std::vector<TokenId> toolHeader{kStart, kAssistant, kChannel, kCommentary, kToWeather, kConstrain, kJson,
                                        kMessage};
  const auto with = [](std::vector<TokenId> head, std::initializer_list<TokenId> tail) {
    head.insert(head.end(), tail);
    return head;
  };
  struct Case {
    const char* name;
    std::vector<TokenId> script;
    ToolList tools;
    std::vector<std::string> expected;
    std::int64_t rejected;
  };
  const std::vector<Case> cases{
      {"reasoning, then a tool call",
       with({kChannel, kAnalysis, kMessage, kHmm, kEnd}, {kStart, kAssistant, kChannel, kCommentary, kToWeather,
                                                           kConstrain, kJson, kMessage, kObject, kCall}),
       weatherTool(), {"reasoning:Hmm", R"(call:get_weather{"city":"Paris"})"}, 0},
      {"the call without tools", with(toolHeader, {kObject, kCall}), std::nullopt, {"rejected:undeclared_tool"}, 1},
      {"arguments that are no object", with(toolHeader, {kArray, kCall}), weatherTool(),
       {"rejected:invalid_arguments"}, 1},
      {"a tool frame ended by end", with(toolHeader, {kObject, kEnd, kStart}), weatherTool(),
       {"rejected:malformed_syntax"}, 1},
      {"a final answer", {kStart, kAssistant, kChannel, kFinal, kMessage, kHello, kWorld, kReturn}, weatherTool(),
       {"chunk:Hello", "chunk: world"}, 0},
      {"another tool namespace", {kStart, kChannel, kCommentary, kToBrowser, kMessage, kObject, kCall}, weatherTool(),
       {}, 0},
      {"a function with no name", {kStart, kChannel, kCommentary, kToNothing, kMessage, kObject, kCall}, weatherTool(),
       {"rejected:missing_tool_name"}, 1},
  };
  for (const Case& c : cases) {
    const Outcome outcome = generateScript(c.script, c.tools);
    EXPECT_EQ(outcome.events, c.expected) << c.name;
    EXPECT_EQ(outcome.info.rejectedToolCallCount, c.rejected) << c.name;
  }
}

}  // namespace
}  // namespace zizezuderar
