// The JSON-object dialect parsers, the shared end-of-stream split and the
// parser factory.
#include <gtest/gtest.h>

#include "ZIZEZUderar/toolcalls/JSONToolCallParsers.h"
#include "ZIZEZUderar/toolcalls/ToolCallFormat.h"
#include "ZIZEZUderar/toolcalls/ToolValueHelpers.h"

namespace zizezuderar {
namespace {

ToolCall call(std::string name, const char* arguments, std::optional<std::string> id = std::nullopt) {
  return ToolCall{ToolCall::Function::fromUntyped(std::move(name), nlohmann::json::parse(arguments)), std::move(id)};
}

TEST(ToolcallsParsers, JSONDialect) {
  const auto parser = createParser(ToolCallFormat::json);
  EXPECT_TRUE(parser->supportsBareJSON());
  struct Case {
    std::string text;
    std::optional<ToolCall> expected;
  };
  const std::vector<Case> cases{
      {"\n <tool_call>\n{\"name\": \"f\", \"arguments\": {\"a\": 1}}\n</tool_call> \n", call("f", R"({"a": 1})")},
      {R"({"name": "f", "arguments": {"a": 1}})", call("f", R"({"a": 1})")},
      {R"({"name": "f", "arguments": "{\"a\": 1}"})", call("f", R"({"a": 1})")},
      {R"({"name": "f", "arguments": "[1]"})", std::nullopt},
      {R"({"name": "f", "arguments": "text"})", std::nullopt},
      {R"({"name": "f"})", std::nullopt},
      {R"({"name": "f", "arguments": null})", std::nullopt},
      {R"({"id": "top", "type": "function", "function": {"id": "in", "name": "f", "arguments": {}}})",
       call("f", "{}", "top")},
      {R"({"function": {"id": "in", "name": "f", "arguments": {}}})", call("f", "{}", "in")},
      {R"({"id": 7, "name": "f", "arguments": {}})", call("f", "{}")},
      {R"({"name": "f", "arguments": {}} more)", std::nullopt},
      {R"(prose <tool_call>{"name": "f", "arguments": {}}</tool_call>)", call("f", "{}")},
      {R"({{"name": "f", "arguments": {}}})", call("f", "{}")},
      {R"({{"name": "f", "arguments": {}}} x)", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parser->parse(c.text, std::nullopt), c.expected) << c.text;
}

TEST(ToolcallsParsers, MistralDialect) {
  const auto parser = createParser(ToolCallFormat::mistral);
  struct Case {
    std::string text;
    std::optional<ToolCall> expected;
  };
  const std::vector<Case> cases{
      {R"([TOOL_CALLS]get[CALL_ID]abc123XYZ[ARGS]{"q": "x"})", call("get", R"({"q": "x"})", "abc123XYZ")},
      {R"([TOOL_CALLS] get [CALL_ID] [ARGS] {"q": 1})", call("get", R"({"q": 1})")},
      {R"(get[ARGS]{})", call("get", "{}")},
      {R"([TOOL_CALLS]get{"q": 1})", std::nullopt},
      {R"([TOOL_CALLS]get[ARGS][1])", std::nullopt},
      {R"([TOOL_CALLS][ARGS]{})", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parser->parse(c.text, std::nullopt), c.expected) << c.text;

  // Several calls in one message are separated at the marker.
  EXPECT_EQ(parser->parseEOS(R"([TOOL_CALLS]a[ARGS]{}[TOOL_CALLS]b[ARGS]{"n": 2})", std::nullopt),
            (std::vector<ToolCall>{call("a", "{}"), call("b", R"({"n": 2})")}));
}

TEST(ToolcallsParsers, Llama3Dialect) {
  const auto parser = createParser(ToolCallFormat::llama3);
  struct Case {
    std::string text;
    std::optional<ToolCall> expected;
  };
  const std::vector<Case> cases{
      {R"({"name": "f", "parameters": {"a": 1}})", call("f", R"({"a": 1})")},
      {R"({"name": "f", "arguments": {"a": 2}})", call("f", R"({"a": 2})")},
      {R"({"name": "f", "parameters": {"p": 1}, "arguments": {"a": 2}})", call("f", R"({"p": 1})")},
      {R"({"name": "f"})", call("f", "{}")},
      {R"(ignored <|python_tag|> {"name": "f", "id": "x", "parameters": {}})", call("f", "{}", "x")},
      {R"({"parameters": {}})", std::nullopt},
      {R"({"name": "f", "parameters": [1]})", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parser->parse(c.text, std::nullopt), c.expected) << c.text;
  EXPECT_EQ(parser->parseEOS(R"([{"name": "a", "parameters": {}}, {"name": "b", "arguments": {"x": true}}])",
                             std::nullopt),
            (std::vector<ToolCall>{call("a", "{}"), call("b", R"({"x": true})")}));
  EXPECT_TRUE(parser->parseEOS("[]", std::nullopt).empty());
}

// A parser that records the pieces it is offered.
class RecordingParser final : public ToolCallParser {
 public:
  std::optional<std::string> startTag() const override { return tag; }
  std::optional<std::string> endTag() const override { return "</tool_call>"; }
  std::optional<ToolCall> parse(std::string_view content, const ToolList&) const override {
    pieces.emplace_back(content);
    if (content.find("bad") != std::string_view::npos) return std::nullopt;
    return ToolCall{ToolCall::Function(std::string(content), {}), std::nullopt};
  }
  std::optional<std::string> tag = "<tool_call>";
  mutable std::vector<std::string> pieces;
};

TEST(ToolcallsParsers, DefaultEndOfStreamSplitsAtStartTags) {
  RecordingParser parser;
  const auto calls = parser.parseEOS("word <tool_call>a</tool_call><tool_call><tool_call>bad<tool_call>b", std::nullopt);
  EXPECT_EQ(parser.pieces, (std::vector<std::string>{"word ", "a</tool_call>", "bad", "b"}));
  EXPECT_EQ(calls.size(), 3u);
  EXPECT_TRUE(parser.parseEOS("", std::nullopt).empty());

  RecordingParser untagged;
  untagged.tag.reset();
  EXPECT_EQ(untagged.parseEOS("x<tool_call>y", std::nullopt).size(), 1u);
  EXPECT_EQ(untagged.pieces, (std::vector<std::string>{"x<tool_call>y"}));
}

TEST(ToolcallsParsers, EveryDialectMakesItsParser) {
  struct Row {
    ToolCallFormat format;
    std::optional<std::string> start;
    std::optional<std::string> end;
    bool bareJSON;
    bool namedJSON;
  };
  const std::vector<Row> rows{
      {ToolCallFormat::json, "<tool_call>", "</tool_call>", true, false},
      {ToolCallFormat::lfm2, "<|tool_call_start|>", "<|tool_call_end|>", false, false},
      {ToolCallFormat::xmlFunction, "<tool_call>", "</tool_call>", false, false},
      {ToolCallFormat::qwen35, "<tool_call>", "</tool_call>", false, false},
      {ToolCallFormat::glm4, "<tool_call>", "</tool_call>", false, true},
      {ToolCallFormat::gemma, "<start_function_call>", "<end_function_call>", false, false},
      {ToolCallFormat::gemma4, "<|tool_call>", "<tool_call|>", false, false},
      {ToolCallFormat::kimiK2, "<|tool_calls_section_begin|>", "<|tool_calls_section_end|>", false, false},
      {ToolCallFormat::minimaxM2, "<minimax:tool_call>", "</minimax:tool_call>", false, false},
      {ToolCallFormat::miniCPM5, "<function name=\"", "</function>", false, false},
      {ToolCallFormat::vovo, "<vovo:function_calls>", "</vovo:function_calls>", false, false},
      {ToolCallFormat::mistral, "[TOOL_CALLS]", std::nullopt, false, false},
      {ToolCallFormat::llama3, std::nullopt, std::nullopt, true, false},
      {ToolCallFormat::gptOSS, "<tool_call>", "</tool_call>", false, false},
  };
  ASSERT_EQ(rows.size(), allToolCallFormats.size());
  for (const Row& row : rows) {
    const auto parser = createParser(row.format);
    EXPECT_EQ(parser->startTag(), row.start) << rawValue(row.format);
    EXPECT_EQ(parser->endTag(), row.end) << rawValue(row.format);
    EXPECT_EQ(parser->supportsBareJSON(), row.bareJSON) << rawValue(row.format);
    EXPECT_EQ(parser->supportsMarkerlessNamedJSON(), row.namedJSON) << rawValue(row.format);
  }
}

TEST(ToolcallsParsers, ToolListLookups) {
  const ToolList tools = std::vector<ToolSpecification>{
      nlohmann::json::parse(R"({"name": "top_only"})"),
      nlohmann::json::parse(R"({"type": "function", "function": {"name": "f"}})"),
      nlohmann::json::parse(R"({"type": "function", "function": {"name": "f", "parameters": {"type": "object",
          "properties": {"n": {"type": "integer"}, "u": {"type": ["string", "null"]}}}}})"),
  };
  EXPECT_TRUE(isDeclaredTool("anything", std::nullopt));
  EXPECT_TRUE(isDeclaredTool("anything", std::vector<ToolSpecification>{}));
  EXPECT_TRUE(isDeclaredTool("f", tools));
  EXPECT_FALSE(isDeclaredTool("top_only", tools));
  EXPECT_EQ(getParameterConfig("f", tools), nlohmann::json::parse(R"({"n": {"type": "integer"},
      "u": {"type": ["string", "null"]}})"));
  EXPECT_EQ(getParameterType("f", "n", tools), "integer");
  EXPECT_EQ(getParameterType("f", "u", tools), std::nullopt);

  auto sorted = [](std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(sorted(extractTypesFromSchema(nlohmann::json::parse(R"({"enum": ["a", null]})"))),
            (std::vector<std::string>{"null", "string"}));
  EXPECT_EQ(extractTypesFromSchema(nlohmann::json::parse(R"({"description": "x"})")),
            (std::vector<std::string>{"string"}));
  EXPECT_EQ(sorted(extractTypesFromSchema(nlohmann::json::parse(R"({"anyOf": [{"type": "integer"},
      {"oneOf": [{"type": ["boolean"]}]}]})"))),
            (std::vector<std::string>{"boolean", "integer"}));

  EXPECT_EQ(extractName("  \"get_weather\"\t"), "get_weather");
  EXPECT_EQ(extractName("\""), "");
  EXPECT_EQ(extractName("'f\""), "'f\"");
}

}  // namespace
}  // namespace zizezuderar
