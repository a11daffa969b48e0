// Recovery while streaming: calls written in another dialect are taken out
// of free text, while reasoning blocks, code and quoted material are never
// read for calls.
#include <gtest/gtest.h>

#include "ZIZEZUderar/toolcalls/ToolCallProcessor.h"

namespace zizezuderar {
namespace {

ToolList tools() {
  return std::vector<ToolSpecification>{nlohmann::json::parse(R"({"type": "function", "function": {
      "name": "get_weather", "parameters": {"type": "object", "properties": {"days": {"type": "integer"}}}}})")};
}

struct Outcome {
  // Adjacent response texts are joined.
  std::vector<std::string> lines;
  std::vector<ToolCallRecoveryEvent> events;
};

Outcome run(ToolCallFormat format, ToolCallRecoveryPolicy recovery, const std::vector<std::string>& chunks) {
  ToolCallProcessor processor(format, tools(), {recovery, ToolCallValidationPolicy::permissive});
  Outcome outcome;
  auto take = [&outcome](const std::vector<ToolCallProcessor::Output>& outputs) {
    for (const auto& output : outputs) {
      if (const auto* call = std::get_if<ToolCall>(&output)) {
        outcome.lines.push_back("call:" + call->function.name + JSONValue::object(call->function.arguments).jsonText());
      } else if (const auto* rejection = std::get_if<RejectedToolCall>(&output)) {
        outcome.lines.push_back("reject:" + std::string(RejectedToolCall::rawValue(rejection->reason)) + ":" +
                                rejection->toolName.value_or(""));
      } else {
        const std::string& text = std::get<ToolCallProcessor::Response>(output).text;
        if (!outcome.lines.empty() && outcome.lines.back().starts_with("text:")) {
          outcome.lines.back() += text;
        } else {
          outcome.lines.push_back("text:" + text);
        }
      }
    }
  };
  for (const std::string& chunk : chunks) take(processor.processChunkOutputs(chunk));
  take(processor.processEOSOutputs());
  outcome.events = processor.drainRecoveryEvents();
  return outcome;
}

TEST(ToolcallsRecoveryStreaming, FreeTextTable) {
  using Policy = ToolCallRecoveryPolicy;
  using Dialect = ToolCallRecoveryEvent::Dialect;
  using Repair = ToolCallRecoveryEvent::Repair;
  const std::string jsonCall = R"({"name": "get_weather", "arguments": {"days": "2"}})";
  struct Case {
    const char* name;
    ToolCallFormat format;
    Policy policy;
    std::vector<std::string> chunks;
    std::vector<std::string> expected;
    std::vector<std::pair<Dialect, Repair>> events;
  };
  const std::vector<Case> cases{
      {"a frame of another dialect split over chunks", ToolCallFormat::mistral, Policy::conservative,
       {"Let me check. <tool_ca", "ll>" + jsonCall + "</tool_call> Done."},
       {"text:Let me check. ", R"(call:get_weather{"days":2})", "text: Done."},
       {{Dialect::toolCallFrame, Repair::alternateDialect}}},
      {"no recovery when disabled", ToolCallFormat::mistral, Policy::disabled,
       {"<tool_call>" + jsonCall + "</tool_call>"}, {"text:<tool_call>" + jsonCall + "</tool_call>"}, {}},
      {"a call inside a reasoning block", ToolCallFormat::llama3, Policy::conservative,
       {"<think>maybe <tool_call>" + jsonCall + "</tool_call></think> No call."},
       {"text:<think>maybe <tool_call>" + jsonCall + "</tool_call></think> No call."}, {}},
      {"a JSON call inside a code fence", ToolCallFormat::json, Policy::conservative,
       {"Example:\n```json\n" + jsonCall + "\n```\nend"}, {"text:Example:\n```json\n" + jsonCall + "\n```\nend"}, {}},
      {"a quoted phrase and a bracketed reference", ToolCallFormat::json, Policy::conservative,
       {"He said \"hi {there}\" and see [docs](http://x) ok"},
       {"text:He said \"hi {there}\" and see [docs](http://x) ok"}, {}},
      {"a declared call without marker, permissive", ToolCallFormat::llama3, Policy::permissive,
       {"Sure: get_weather[ARGS]{\"days\": 3} thanks"},
       {"text:Sure: ", R"(call:get_weather{"days":3})", "text: thanks"}, {{Dialect::declaredArgs, Repair::alternateDialect}}},
      {"the same, conservative", ToolCallFormat::llama3, Policy::conservative,
       {"Sure: get_weather[ARGS]{\"days\": 3} thanks"}, {"text:Sure: get_weather[ARGS]{\"days\": 3} thanks"}, {}},
      {"a gemma4 frame naming an undeclared tool", ToolCallFormat::json, Policy::conservative,
       {"<|tool_call>call:other{a:1}<tool_call|> after"}, {"reject:undeclared_tool:other", "text: after"}, {}},
      {"an open frame at the end, permissive", ToolCallFormat::llama3, Policy::permissive,
       {"<tool_call>" + jsonCall}, {R"(call:get_weather{"days":2})"}, {{Dialect::toolCallFrame, Repair::missingOuterClose}}},
      {"an open frame at the end, conservative", ToolCallFormat::llama3, Policy::conservative,
       {"<tool_call>" + jsonCall}, {"reject:incomplete_output:get_weather"}, {}},
      {"a bare XML function", ToolCallFormat::json, Policy::conservative,
       {"<function=get_weather><parameter=days>5</parameter></function>"}, {R"(call:get_weather{"days":5})"},
       {{Dialect::qwenFunction, Repair::alternateDialect}}},
  };
  for (const Case& c : cases) {
    const Outcome outcome = run(c.format, c.policy, c.chunks);
    EXPECT_EQ(outcome.lines, c.expected) << c.name;
    std::vector<std::pair<Dialect, Repair>> events;
    for (const auto& event : outcome.events) events.emplace_back(event.dialect, event.repair);
    EXPECT_EQ(events, c.events) << c.name;
  }
}

TEST(ToolcallsRecoveryStreaming, PlainTextPassesAtOnce) {
  ToolCallProcessor processor(ToolCallFormat::json, tools());
  const auto outputs = processor.processChunkOutputs("Hello there");
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_EQ(std::get<ToolCallProcessor::Response>(outputs[0]).text, "Hello there");
  EXPECT_TRUE(processor.canEndForSteering());
  // A tail that may begin a marker is held back until it is decided.
  EXPECT_TRUE(processor.processChunkOutputs(" <|tool").size() == 1u);
  EXPECT_FALSE(processor.canEndForSteering());
}

}  // namespace
}  // namespace zizezuderar
