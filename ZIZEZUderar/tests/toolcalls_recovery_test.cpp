// Calls written in another dialect than the model's own, recovered from the
// payloads that the dialect's parser refused.
#include <gtest/gtest.h>

#include "ZIZEZUderar/toolcalls/TextToolCallRecoveryScanner.h"
#include "ZIZEZUderar/toolcalls/ToolCallProcessor.h"

namespace zizezuderar {
namespace {

ToolList tools() {
  return std::vector<ToolSpecification>{nlohmann::json::parse(R"({"type": "function", "function": {
      "name": "get_weather", "parameters": {"type": "object", "properties": {"days": {"type": "integer"}}}}})")};
}

struct Outcome {
  std::vector<std::string> lines;
  std::vector<ToolCallRecoveryEvent> events;
};

Outcome run(ToolCallFormat format, ToolCallRecoveryPolicy recovery, const std::vector<std::string>& chunks) {
  ToolCallProcessor processor(format, tools(), {recovery, ToolCallValidationPolicy::permissive});
  Outcome outcome;
  auto take = [&outcome](const std::vector<ToolCallProcessor::Output>& outputs) {
    for (const auto& output : outputs) {
      if (const auto* call = std::get_if<ToolCall>(&output)) {
        outcome.lines.push_back("call:" + call->function.name +
                                JSONValue::object(call->function.arguments).jsonText() +
                                (call->id && !call->id->starts_with("call_") ? " id=" + *call->id : ""));
      } else if (const auto* rejection = std::get_if<RejectedToolCall>(&output)) {
        outcome.lines.push_back("reject:" + std::string(RejectedToolCall::rawValue(rejection->reason)));
      } else {
        outcome.lines.push_back("text:" + std::get<ToolCallProcessor::Response>(output).text);
      }
    }
  };
  for (const std::string& chunk : chunks) take(processor.processChunkOutputs(chunk));
  take(processor.processEOSOutputs());
  outcome.events = processor.drainRecoveryEvents();
  EXPECT_EQ(processor.recoveredToolCallCount(), outcome.events.size());
  return outcome;
}

TEST(ToolcallsRecovery, RefusedPayloadsInAnotherDialect) {
  using Policy = ToolCallRecoveryPolicy;
  using Dialect = ToolCallRecoveryEvent::Dialect;
  const std::string xmlFrame = "<tool_call>\n<function=get_weather>\n<parameter=days>\n2\n</parameter>\n</function>\n"
                               "</tool_call>";
  struct Case {
    const char* name;
    ToolCallFormat format;
    Policy policy;
    std::vector<std::string> chunks;
    std::vector<std::string> expected;
    std::optional<Dialect> dialect;
    bool atEOS;
  };
  const std::vector<Case> cases{
      {"XML function in a JSON frame", ToolCallFormat::json, Policy::conservative, {xmlFrame, " done"},
       {R"(call:get_weather{"days":2})", "text: done"}, Dialect::toolCallFrame, false},
      {"the same with recovery disabled", ToolCallFormat::json, Policy::disabled, {xmlFrame},
       {"reject:malformed_syntax"}, std::nullopt, false},
      {"an undeclared tool is not recovered", ToolCallFormat::json, Policy::conservative,
       {"<tool_call><function=other></function></tool_call>"}, {"reject:malformed_syntax"}, std::nullopt, false},
      {"a Mistral call left open at the end", ToolCallFormat::json, Policy::conservative,
       {R"(<tool_call>[TOOL_CALLS]get_weather[CALL_ID]c7[ARGS]{"days": 4})"},
       {R"(call:get_weather{"days":4} id=c7)"}, Dialect::mistral, true},
  };
  for (const Case& c : cases) {
    const Outcome outcome = run(c.format, c.policy, c.chunks);
    EXPECT_EQ(outcome.lines, c.expected) << c.name;
    ASSERT_EQ(outcome.events.size(), c.dialect ? 1u : 0u) << c.name;
    if (c.dialect) {
      EXPECT_EQ(outcome.events[0].dialect, *c.dialect) << c.name;
      EXPECT_EQ(outcome.events[0].selectedFormat, c.format) << c.name;
      EXPECT_EQ(outcome.events[0].wasIncompleteAtEOS, c.atEOS) << c.name;
      EXPECT_EQ(outcome.events[0].repair, ToolCallRecoveryEvent::Repair::alternateDialect) << c.name;
    }
  }
}

TEST(ToolcallsRecovery, WholePayloadOperations) {
  const std::set<std::string> names{"get_weather", "get_time"};
  EXPECT_FALSE(TextToolCallRecoveryScanner::make(ToolCallFormat::json, ToolCallRecoveryPolicy::conservative,
                                                 std::nullopt, names));
  EXPECT_FALSE(TextToolCallRecoveryScanner::make(ToolCallFormat::json, ToolCallRecoveryPolicy::conservative, tools(),
                                                 std::set<std::string>{}));
  auto scanner =
      TextToolCallRecoveryScanner::make(ToolCallFormat::llama3, ToolCallRecoveryPolicy::conservative, tools(), names);
  ASSERT_TRUE(scanner);
  EXPECT_TRUE(scanner->parseMistralStyle(R"(get_weather[ARGS]{"days": 1})", std::nullopt));
  EXPECT_FALSE(scanner->parseMistralStyle(R"(get_weather[ARGS]{"days": 1})", std::string("get_time")));
  EXPECT_FALSE(scanner->parseMistralStyle(R"(unknown[ARGS]{})", std::nullopt));
  EXPECT_FALSE(scanner->parseMistralStyle(R"(get_weather[ARGS][1])", std::nullopt));

  const auto calls = scanner->recoverEOSPayloads(
      R"(x [TOOL_CALLS]get_weather[ARGS]{"days": 1}[TOOL_CALLS]nope{}[TOOL_CALLS]get_time{})");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].function.name, "get_time");
  EXPECT_EQ(scanner->takeEvents().size(), 2u);

  // A frame, or a Mistral call; an open frame only when permissive.
  const auto framed =
      scanner->recoverCompletePayload(R"(<tool_call>{"name": "get_weather", "arguments": {}}</tool_call>)", false);
  ASSERT_TRUE(framed);
  EXPECT_EQ(framed->function.name, "get_weather");
  const auto mistral = scanner->recoverCompletePayload(R"([TOOL_CALLS]get_time{"days": 3})", false);
  ASSERT_TRUE(mistral);
  EXPECT_EQ(mistral->function.name, "get_time");
  const std::string open = R"(<tool_call>{"name": "get_weather", "arguments": {}})";
  EXPECT_FALSE(scanner->recoverCompletePayload(open, true));
  auto permissive =
      TextToolCallRecoveryScanner::make(ToolCallFormat::llama3, ToolCallRecoveryPolicy::permissive, tools(), names);
  EXPECT_TRUE(permissive->recoverCompletePayload(open, true));
}

}  // namespace
}  // namespace zizezuderar
