// Calls framed by marker strings (glm4, kimi_k2) and glm4's markerless form:
// a declared tool's name directly followed by a JSON object.
#include <gtest/gtest.h>

#include "ZIZEZUderar/toolcalls/NamedJSONCallScanner.h"
#include "ZIZEZUderar/toolcalls/ToolCallFormat.h"
#include "ZIZEZUderar/toolcalls/ToolCallParser.h"
#include "ZIZEZUderar/toolcalls/ToolCallProcessor.h"

namespace zizezuderar {
namespace {

using Kind = NamedJSONCallScanner::Scan::Kind;

TEST(ToolcallsMarkers, NamedJSONCallScanner) {
  const auto scanner = NamedJSONCallScanner::make({"get_weather", "get"});
  ASSERT_TRUE(scanner);
  EXPECT_EQ(scanner->maximumNameLength(), 11u);
  struct Case {
    std::string text;
    Kind kind;
    std::string name;
    std::string arguments;
  };
  const std::string object = R"({"city": "Paris"})";
  const std::vector<Case> cases{
      {"", Kind::prefix, "", ""},
      {"get_wea", Kind::prefix, "", ""},
      {"get_weather", Kind::prefix, "", ""},
      {"get_weather   ", Kind::prefix, "", ""},
      {"get_weather" + std::string(9, ' ') + "{}", Kind::mismatch, "", ""},
      {"get_weather" + std::string(8, ' ') + object, Kind::complete, "get_weather", object},
      {"get_weather{", Kind::openArguments, "get_weather", ""},
      {"get " + object, Kind::complete, "get", object},
      {"get_weatherX" + object, Kind::mismatch, "", ""},
      {"get_weather [1]", Kind::mismatch, "", ""},
      {" get_weather" + object, Kind::mismatch, "", ""},
      {"Get_weather" + object, Kind::mismatch, "", ""},
      {"get_weather" + object + " more text", Kind::complete, "get_weather", object},
      {"get_weather" + std::string(257, '[') , Kind::mismatch, "", ""},
  };
  for (const Case& c : cases) {
    const auto scan = scanner->scan(c.text);
    EXPECT_EQ(scan.kind, c.kind) << c.text;
    EXPECT_EQ(scan.name, c.name) << c.text;
    EXPECT_EQ(scan.arguments, c.arguments) << c.text;
  }
  EXPECT_FALSE(NamedJSONCallScanner::make({""}));

  const auto split = NamedJSONCallScanner::split("my.tool-1{\"a\": 1}  ");
  ASSERT_TRUE(split);
  EXPECT_EQ(split->name, "my.tool-1");
  EXPECT_EQ(split->arguments, "{\"a\": 1}");
  for (const char* refused : {"f{} x", "{}", "f g {}"}) EXPECT_FALSE(NamedJSONCallScanner::split(refused)) << refused;
}

ToolList tools() {
  return std::vector<ToolSpecification>{nlohmann::json::parse(R"({"type": "function", "function": {
      "name": "get_weather", "parameters": {"type": "object", "properties": {
      "tags": {"type": "string"}, "list": {"type": "array"}, "days": {"type": "number"}}}}})")};
}

std::string render(const std::optional<ToolCall>& call) {
  if (!call) return "none";
  return call->function.name + JSONValue::object(call->function.arguments).jsonText();
}

TEST(ToolcallsMarkers, GLM4AndKimiParsers) {
  const auto glm = createParser(ToolCallFormat::glm4);
  const auto kimi = createParser(ToolCallFormat::kimiK2);
  struct Case {
    std::shared_ptr<const ToolCallParser> parser;
    std::string text;
    ToolList tools;
    std::string expected;
  };
  const std::vector<Case> cases{
      {glm, "<tool_call>get_weather\n<arg_key>tags</arg_key>\n<arg_value>[1, 2]</arg_value>\n"
            "<arg_key>list</arg_key><arg_value>[1, 2]</arg_value></tool_call>",
       tools(), R"(get_weather{"list":[1,2],"tags":"[1, 2]"})"},
      {glm, "get_weather<arg_key>days</arg_key><arg_value>5</arg_value>", tools(), R"(get_weather{"days":"5"})"},
      {glm, "get_weather<arg_key>days</arg_key><arg_value>5</arg_value><arg_key>tags</arg_key>", tools(),
       R"(get_weather{"days":"5"})"},
      {glm, R"(get_weather {"city": "Paris"})", tools(), R"(get_weather{"city":"Paris"})"},
      {glm, R"(other {"city": "Paris"})", tools(), "none"},
      {glm, R"(other {"city": "Paris"})", std::nullopt, R"(other{"city":"Paris"})"},
      {kimi, "<|tool_calls_section_begin|><|tool_call_begin|>functions.get_weather:0<|tool_call_argument_begin|>"
             R"({"city": "Paris"}<|tool_call_end|><|tool_calls_section_end|>)",
       std::nullopt, R"(get_weather{"city":"Paris"})"},
      {kimi, R"(tools.get_weather:1<|tool_call_argument_begin|>{})", std::nullopt, "get_weather{}"},
      {kimi, R"(get_weather<|tool_call_argument_begin|>{})", std::nullopt, "none"},
      {kimi, R"(functions.a:0<|tool_call_argument_begin|>{}<|tool_call_end|><|tool_call_begin|>functions.b:1)"
             R"(<|tool_call_argument_begin|>{})",
       std::nullopt, "none"},
      {kimi, R"(functions.a:0<|tool_call_argument_begin|>[1])", std::nullopt, "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(render(c.parser->parse(c.text, c.tools)), c.expected) << c.text;
}

TEST(ToolcallsMarkers, MarkerlessCallsThroughTheProcessor) {
  ToolCallProcessor processor(ToolCallFormat::glm4, tools());
  std::vector<std::string> lines;
  for (const auto& output : processor.processChunkOutputs(R"(get_weather {"days": "2"} and more)")) {
    if (const auto* call = std::get_if<ToolCall>(&output)) {
      lines.push_back(render(*call));
    } else if (const auto* text = std::get_if<ToolCallProcessor::Response>(&output)) {
      lines.push_back("text:" + text->text);
    }
  }
  EXPECT_EQ(lines, (std::vector<std::string>{R"(get_weather{"days":2})", "text: and more"}));
}

}  // namespace
}  // namespace zizezuderar
