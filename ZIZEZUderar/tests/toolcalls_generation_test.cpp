// Tool calls through the generation engine: a scripted model writes calls in
// its dialect and the text stream carries them as toolCall and
// rejectedToolCall events, counted in the completion record.
#include <gtest/gtest.h>

#include "ZIZEZUderar/factory/ModelContainer.h"
#include "ZIZEZUderar/generate/AsyncGeneration.h"
#include "ZIZEZUderar/testing/ByteTokenizer.h"
#include "ZIZEZUderar/testing/ForcedSequenceModel.h"
#include "array/Ops.h"

namespace zizezuderar {
namespace {

using testing::ByteTokenizer;
using testing::ForcedSequenceModel;

const std::vector<std::string> vocabulary{
    "<unk>",                                      // 0
    "<eos>",                                      // 1
    "Sure. ",                                     // 2
    "<tool_call>",                                // 3
    R"({"name": "get_weather", )",                // 4
    R"("arguments": {"city": "Paris"}})",         // 5
    "</tool_call>",                               // 6
    R"({"name": "get_weather", "arguments": [1]})",  // 7
    R"({"name": "nope", "arguments": {}})",       // 8
    "[TOOL_CALLS]get_weather[ARGS]",              // 9
    R"({"city": "Oslo"})",                        // 10
    "<vovo:function_calls>\n",                    // 11
    "<vovo:invoke name=\"get_weather\">",          // 12
    "<vovo:parameter name=\"city\">Rome</vovo:parameter>",  // 13
    "</vovo:invoke>\n</vovo:function_calls>",      // 14
};

ModelContext context(std::vector<TokenId> script, std::optional<ToolCallFormat> format) {
  auto tokenizer = std::make_shared<ByteTokenizer>(vocabulary);
  tokenizer->eos_ = "<eos>";
  ModelContext ctx{{}, std::make_shared<ForcedSequenceModel>(static_cast<std::int64_t>(vocabulary.size()), 1,
                                                             std::move(script), 0),
                   tokenizer};
  ctx.configuration.toolCallFormat = format;
  return ctx;
}

LMInput prompt() { return LMInput(nd::fromVector(std::vector<std::int32_t>{2}, {1}), std::nullopt); }

GenerateParameters greedy(std::int64_t maxTokens) {
  GenerateParameters parameters;
  parameters.temperature = 0;
  parameters.maxTokens = maxTokens;
  return parameters;
}

ToolList weatherTool() {
  return std::vector<ToolSpecification>{nlohmann::json::parse(R"({"type": "function", "function": {
      "name": "get_weather", "parameters": {"type": "object", "properties": {"city": {"type": "string"}}}}})")};
}

struct Outcome {
  std::vector<std::string> events;
  GenerateCompletionInfo info;
};

Outcome run(TextGenerationRun generation) {
  Outcome outcome;
  while (auto event = generation.stream->next()) {
    if (auto text = event->chunk()) {
      outcome.events.push_back("chunk:" + *text);
    } else if (auto call = event->toolCall()) {
      outcome.events.push_back("call:" + call->function.name + JSONValue::object(call->function.arguments).jsonText() +
                               (call->id && call->id->starts_with("call_") ? " id" : ""));
    } else if (auto rejection = event->rejectedToolCall()) {
      outcome.events.push_back("rejected:" + std::string(RejectedToolCall::rawValue(rejection->reason)) + ":" +
                               rejection->toolName.value_or(""));
    } else if (auto info = event->info()) {
      outcome.info = *info;
    }
  }
  generation.task.value();
  return outcome;
}

TEST(ToolcallsGeneration, ModelWrittenCallsBecomeEvents) {
  struct Case {
    const char* name;
    std::optional<ToolCallFormat> format;
    std::vector<TokenId> script;
    std::int64_t maxTokens;
    std::vector<std::string> expected;
    std::int64_t rejected;
  };
  const std::vector<Case> cases{
      {"tagged call", std::nullopt, {2, 3, 4, 5, 6, 1}, 20,
       {"chunk:Sure. ", R"(call:get_weather{"city":"Paris"} id)"}, 0},
      {"bare JSON call", ToolCallFormat::json, {4, 5, 1}, 20, {R"(call:get_weather{"city":"Paris"} id)"}, 0},
      {"arguments that are no object", std::nullopt, {3, 7, 6, 1}, 20,
       {"rejected:invalid_arguments:"}, 1},
      {"undeclared tool", std::nullopt, {2, 3, 8, 6, 1}, 20, {"chunk:Sure. ", "rejected:undeclared_tool:nope"}, 1},
      {"output ends inside a call", std::nullopt, {2, 3, 4}, 3, {"chunk:Sure. ", "rejected:incomplete_output:"}, 1},
      {"mistral call up to the end", ToolCallFormat::mistral, {9, 10, 1}, 20, {R"(call:get_weather{"city":"Oslo"})"},
       0},
  };
  for (const Case& c : cases) {
    const Outcome outcome =
        run(generate(prompt(), greedy(c.maxTokens), context(c.script, c.format), std::nullopt, std::nullopt, {},
                     std::nullopt, weatherTool()));
    EXPECT_EQ(outcome.events, c.expected) << c.name;
    EXPECT_EQ(outcome.info.rejectedToolCallCount, c.rejected) << c.name;
    EXPECT_EQ(outcome.info.recoveredToolCallCount, 0) << c.name;
  }
}

TEST(ToolcallsGeneration, TheParametersCarryTheDefaultPolicy) {
  const GenerateParameters parameters;
  EXPECT_EQ(parameters.toolCallPolicy,
            (ToolCallPolicy{ToolCallRecoveryPolicy::conservative, ToolCallValidationPolicy::permissive}));
  EXPECT_EQ(toolCallRecoveryPolicy("Conservative"), std::nullopt);
  EXPECT_EQ(toolCallRecoveryPolicy(" permissive"), std::nullopt);
  EXPECT_EQ(toolCallValidationPolicy(""), std::nullopt);
  EXPECT_NE((ToolCallPolicy{ToolCallRecoveryPolicy::permissive, ToolCallValidationPolicy::strict}),
            (ToolCallPolicy{ToolCallRecoveryPolicy::conservative, ToolCallValidationPolicy::strict}));
  const ToolCallRecoveryEvent withoutID{"f", std::nullopt, ToolCallFormat::json,
                                        ToolCallRecoveryEvent::Dialect::mistral,
                                        ToolCallRecoveryEvent::Repair::alternateDialect, false};
  ToolCallRecoveryEvent emptyID = withoutID;
  emptyID.callID = "";
  EXPECT_NE(withoutID, emptyID);
  EXPECT_NE(withoutID.hash(), emptyID.hash());
}

TEST(ToolcallsGeneration, AModelContainerHandsItsCallersToolsToTheGeneration) {
  const std::vector<TokenId> callsAnUndeclaredTool{2, 3, 8, 6, 1};
  ModelContainer withTools(context(callsAnUndeclaredTool, std::nullopt));
  EXPECT_EQ(run(withTools.generate(prompt(), greedy(20), std::nullopt, weatherTool())).events,
            (std::vector<std::string>{"chunk:Sure. ", "rejected:undeclared_tool:nope"}));
  ModelContainer withoutTools(context(callsAnUndeclaredTool, std::nullopt));
  EXPECT_EQ(run(withoutTools.generate(prompt(), greedy(20))).events,
            (std::vector<std::string>{"chunk:Sure. ", "call:nope{} id"}));
}

TEST(ToolcallsGeneration, AModelOfTheVovoDialect) {
  // Without the frame tokens, vovo calls are read from the text itself.
  const Outcome outcome = run(generate(prompt(), greedy(20), context({11, 12, 13, 14, 1}, ToolCallFormat::vovo),
                                       std::nullopt, std::nullopt, {}, std::nullopt, weatherTool()));
  EXPECT_EQ(outcome.events, (std::vector<std::string>{R"(call:get_weather{"city":"Rome"} id)"}));
}

}  // namespace
}  // namespace zizezuderar
