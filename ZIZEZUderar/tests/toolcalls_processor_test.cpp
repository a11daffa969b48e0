// The streaming tool-call processor: chunks of response text in, ordered
// response text, accepted calls and rejected calls out, and the end of the
// stream.
#include <gtest/gtest.h>

#include "ZIZEZUderar/toolcalls/ToolCallProcessor.h"

namespace zizezuderar {
namespace {

using Reason = RejectedToolCall::Reason;

ToolList declaring(std::vector<std::string> names) {
  std::vector<ToolSpecification> tools;
  for (const std::string& name : names) {
    tools.push_back({{"type", "function"},
                     {"function", {{"name", name}, {"parameters", {{"type", "object"}, {"properties", {}}}}}}});
  }
  return tools;
}

// One line per output: "text:...", "call:name{arguments}" or
// "reject:reason:name:preview".
std::string render(const ToolCallProcessor::Output& output) {
  if (const auto* response = std::get_if<ToolCallProcessor::Response>(&output)) return "text:" + response->text;
  if (const auto* call = std::get_if<ToolCall>(&output)) {
    return "call:" + call->function.name + JSONValue::object(call->function.arguments).jsonText();
  }
  const auto& rejection = std::get<RejectedToolCall>(output);
  return "reject:" + std::string(RejectedToolCall::rawValue(rejection.reason)) + ":" +
         rejection.toolName.value_or("") + ":" + rejection.rawTextPreview;
}

std::vector<std::string> render(const std::vector<ToolCallProcessor::Output>& outputs) {
  std::vector<std::string> lines;
  for (const auto& output : outputs) lines.push_back(render(output));
  return lines;
}

// Every chunk through the ordered interface, then the end of the stream.
std::vector<std::string> run(ToolCallProcessor& processor, const std::vector<std::string>& chunks) {
  std::vector<std::string> lines;
  for (const std::string& chunk : chunks) {
    for (std::string& line : render(processor.processChunkOutputs(chunk))) lines.push_back(std::move(line));
  }
  for (std::string& line : render(processor.processEOSOutputs())) lines.push_back(std::move(line));
  return lines;
}

constexpr const char* callF = R"({"name": "f", "arguments": {"a": 1}})";

TEST(ToolcallsProcessor, StreamsTextCallsAndRejections) {
  struct Case {
    const char* name;
    ToolCallFormat format;
    ToolList tools;
    std::vector<std::string> chunks;
    std::vector<std::string> expected;
  };
  const std::string framed = std::string("<tool_call>") + callF + "</tool_call>";
  const std::vector<Case> cases{
      {"llama3 call after the python tag", ToolCallFormat::llama3, declaring({"f"}),
       {"Let me check. ", "<|python_tag|>", R"({"name": "f", "parameters": {"a": 1}})"},
       {"text:Let me check. ", R"(call:f{"a":1})"}},
      {"llama3 object that is no call", ToolCallFormat::llama3, std::nullopt, {R"({"n": 1})"}, {R"(text:{"n": 1})"}},
      {"start tag split over chunks", ToolCallFormat::json, std::nullopt,
       {"Hi <tool_", std::string("call>") + callF + "</tool_call> bye"},
       {"text:Hi ", R"(call:f{"a":1})", "text: bye"}},
      {"misspelt start tag", ToolCallFormat::json, std::nullopt, {"<tool_calls> word"},
       {"reject:malformed_syntax::<tool_calls>", "text: word"}},
      {"a lone angle bracket", ToolCallFormat::json, std::nullopt, {"a < b"}, {"text:a ", "text:< b"}},
      {"frame refused by the parser", ToolCallFormat::json, std::nullopt, {R"(<tool_call>{"x": 1}</tool_call>)"},
       {R"(reject:malformed_syntax::<tool_call>{"x": 1}</tool_call>)"}},
      {"function tag without a name", ToolCallFormat::json, std::nullopt,
       {"<tool_call><function = >x</function></tool_call>"},
       {"reject:missing_tool_name::<tool_call><function = >x</function></tool_call>"}},
      {"undeclared tool", ToolCallFormat::json, declaring({"g"}), {framed},
       {"reject:undeclared_tool:f:" + framed}},
      {"any tool without definitions", ToolCallFormat::json, std::nullopt, {framed}, {R"(call:f{"a":1})"}},
      {"two frames in one chunk", ToolCallFormat::json, std::nullopt,
       {framed + R"(<tool_call>{"name": "g", "arguments": {}}</tool_call>)"}, {R"(call:f{"a":1})", "call:g{}"}},
      {"end tag inside a JSON string", ToolCallFormat::json, std::nullopt,
       {R"(<tool_call>{"name": "f", "arguments": {"s": "</tool_call>"}})", "</tool_call>x"},
       {R"(call:f{"s":"</tool_call>"})", "text:x"}},
      {"bare JSON call", ToolCallFormat::json, std::nullopt, {"ok ", callF, " done"},
       {"text:ok ", R"(call:f{"a":1})", "text: done"}},
      {"bare JSON call not allowed for gpt_oss text", ToolCallFormat::gptOSS, std::nullopt, {callF},
       {std::string("text:") + callF}},
  };
  for (const Case& c : cases) {
    ToolCallProcessor processor(c.format, c.tools);
    EXPECT_EQ(run(processor, c.chunks), c.expected) << c.name;
  }
}

TEST(ToolcallsProcessor, BareJSONIntents) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {R"({"name": "f", "arguments": [1]})", R"(reject:invalid_arguments:f:{"name": "f", "arguments": [1]})"},
      {R"({"name": "f", "arguments": "[1]"})", R"(reject:invalid_arguments:f:{"name": "f", "arguments": "[1]"})"},
      {R"({"arguments": {}})", R"(reject:missing_tool_name::{"arguments": {}})"},
      {R"({"name": ""})", R"(reject:missing_tool_name::{"name": ""})"},
      {R"({"name": "f"})", R"(text:{"name": "f"})"},
      {R"({"function": {"name": "f", "arguments": 3}, "id": "c1"})",
       R"(reject:invalid_arguments:f:{"function": {"name": "f", "arguments": 3}, "id": "c1"})"},
  };
  for (const auto& [chunk, expected] : cases) {
    ToolCallProcessor processor(ToolCallFormat::json, std::nullopt);
    EXPECT_EQ(run(processor, {chunk}), std::vector<std::string>{expected}) << chunk;
  }
  ToolCallProcessor processor(ToolCallFormat::json, std::nullopt);
  processor.processChunkOutputs(R"({"function": {"name": "f", "arguments": 3}, "id": "c1"})");
  EXPECT_EQ(processor.rejectedToolCallCount(), 1u);
}

TEST(ToolcallsProcessor, EndOfStream) {
  struct Case {
    const char* name;
    ToolCallFormat format;
    std::vector<std::string> chunks;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{
      {"open frame cut off", ToolCallFormat::json, {R"(say <tool_call>{"name": "f", "argu)"},
       {"text:say ", R"(reject:incomplete_output::<tool_call>{"name": "f", "argu)"}},
      {"short tag beginning is text", ToolCallFormat::json, {"x <tool_"}, {"text:x ", "text:<tool_"}},
      {"long tag beginning is a cut-off call", ToolCallFormat::json, {"x <tool_cal"},
       {"text:x ", "reject:incomplete_output::<tool_cal"}},
      {"bare call attempt cut off", ToolCallFormat::json, {R"({"name": "f", "arguments": {"a")"},
       {R"(reject:incomplete_output::{"name": "f", "arguments": {"a")"}},
      {"bare object that is no call", ToolCallFormat::json, {R"({"a": 1, "b")"}, {R"(text:{"a": 1, "b")"}},
      {"llama3 marker and cut-off object", ToolCallFormat::llama3, {"<|python_tag|>", R"({"a": )"},
       {R"(reject:incomplete_output::{"a": )"}},
      {"llama3 cut-off object without marker", ToolCallFormat::llama3, {R"(x {"a": )"},
       {"text:x ", R"(text:{"a": )"}},
      {"mistral calls up to the end", ToolCallFormat::mistral,
       {R"([TOOL_CALLS]a[ARGS]{"n": 1})", R"([TOOL_CALLS]b[ARGS]{})", "[TOOL_CALLS]c"},
       {R"(call:a{"n":1})", "call:b{}", "reject:incomplete_output::[TOOL_CALLS]c"}},
      {"mistral residual with a misspelt marker", ToolCallFormat::mistral,
       {R"([TOOL_CALLS]a[ARGS]{} word [TOOL_CALL] other)"},
       {"call:a{}", "text: word ", "reject:malformed_syntax::[TOOL_CALL]", "text: other"}},
  };
  for (const Case& c : cases) {
    ToolCallProcessor processor(c.format, std::nullopt);
    EXPECT_EQ(run(processor, c.chunks), c.expected) << c.name;
  }

  // The plain interface never returns the residual unless asked to.
  ToolCallProcessor plain(ToolCallFormat::json, std::nullopt);
  EXPECT_EQ(plain.processChunk("x <tool_"), "x ");
  EXPECT_EQ(plain.processEOS(), std::nullopt);
  ToolCallProcessor asked(ToolCallFormat::json, std::nullopt);
  asked.processChunk("x <tool_");
  EXPECT_EQ(asked.processEOS(true), "<tool_");
}

TEST(ToolcallsProcessor, LimitsQuarantineAndSteering) {
  ToolCallProcessor processor(ToolCallFormat::json, std::nullopt);
  EXPECT_TRUE(processor.canEndForSteering());
  const std::string oversized = "<tool_call>{\"name\": \"f\", \"arguments\": {\"s\": \"" + std::string(70000, 'x');
  const auto first = render(processor.processChunkOutputs(oversized));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(first[0].starts_with("reject:resource_limit_exceeded::<tool_call>")) << first[0].substr(0, 60);
  EXPECT_TRUE(processor.processChunkOutputs("\"}}</tool_call> more text").empty());
  EXPECT_FALSE(processor.canEndForSteering());
  EXPECT_TRUE(processor.processEOSOutputs().empty());
  EXPECT_EQ(processor.rejectedToolCallCount(), 1u);
  // A rejection keeps steering off for the rest of the generation.
  EXPECT_FALSE(processor.canEndForSteering());

  ToolCallProcessor bare(ToolCallFormat::json, std::nullopt);
  const std::string big = "{\"k\": \"" + std::string(40000, 'y') + "\"}";
  EXPECT_EQ(run(bare, {big.substr(0, 20000), big.substr(20000)}),
            (std::vector<std::string>{"text:" + big}));
  EXPECT_TRUE(bare.canEndForSteering());
}

TEST(ToolcallsProcessor, CallIdentifiers) {
  ToolCallProcessor mistral(ToolCallFormat::mistral, std::nullopt);
  mistral.processChunk(R"([TOOL_CALLS]a[ARGS]{}[TOOL_CALLS]b[CALL_ID]keep1[ARGS]{}[TOOL_CALLS]c[CALL_ID]keep1[ARGS]{})");
  mistral.processEOS();
  const std::vector<ToolCall> calls = mistral.drainToolCalls();
  ASSERT_EQ(calls.size(), 3u);
  ASSERT_TRUE(calls[0].id);
  EXPECT_EQ(calls[0].id->size(), 9u);
  EXPECT_EQ(calls[0].id->find_first_not_of("0123456789ABCDEF"), std::string::npos) << *calls[0].id;
  EXPECT_EQ(calls[1].id, "keep1");
  EXPECT_NE(calls[2].id, "keep1");
  EXPECT_TRUE(mistral.drainToolCalls().empty());

  ToolCallProcessor json(ToolCallFormat::json, std::nullopt);
  json.processChunk(R"(<tool_call>{"name": "f", "arguments": {}}</tool_call>)");
  const auto call = json.drainToolCalls().at(0);
  ASSERT_TRUE(call.id);
  EXPECT_EQ(call.id->size(), 37u);
  EXPECT_TRUE(call.id->starts_with("call_"));
  EXPECT_EQ(call.id->find_first_not_of("0123456789abcdef", 5), std::string::npos) << *call.id;
}

}  // namespace
}  // namespace zizezuderar
