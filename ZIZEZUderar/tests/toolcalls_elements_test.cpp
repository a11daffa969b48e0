// Dialects with element-per-argument payloads (minicpm5, minimax_m2) and the
// gemma dialects with bare keys and escape-marked strings.
#include <gtest/gtest.h>

#include "ZIZEZUderar/toolcalls/GemmaFunctionParser.h"
#include "ZIZEZUderar/toolcalls/ToolCallFormat.h"
#include "ZIZEZUderar/toolcalls/ToolCallParser.h"

namespace zizezuderar {
namespace {

ToolList tools() {
  return std::vector<ToolSpecification>{nlohmann::json::parse(R"({"type": "function", "function": {
      "name": "get_weather", "parameters": {"type": "object", "properties": {
      "days": {"type": "integer"}, "filter": {"type": "object"}, "city": {"type": "string"}}}}})")};
}

std::string render(const std::optional<ToolCall>& call) {
  if (!call) return "none";
  return call->function.name + JSONValue::object(call->function.arguments).jsonText();
}

TEST(ToolcallsElements, DialectTable) {
  const auto minicpm = createParser(ToolCallFormat::miniCPM5);
  const auto minimax = createParser(ToolCallFormat::minimaxM2);
  const auto gemma = createParser(ToolCallFormat::gemma);
  const auto gemma4 = createParser(ToolCallFormat::gemma4);
  struct Case {
    std::shared_ptr<const ToolCallParser> parser;
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases{
      {minicpm, "<function name=\"get_weather\"><param name=\"days\"> 42 </param><param name=\"note\">42</param>"
                "</function>",
       R"(get_weather{"days":42,"note":"42"})"},
      {minicpm, "<function name=\"get_weather\"><param name=\"city\"><![CDATA[\n<a> </param> </function>\n]]>"
                "</param></function>",
       "get_weather{\"city\":\"\\n<a> </param> </function>\\n\"}"},
      {minicpm, "<function name=\"get_weather\"><param name=\"city\"> <![CDATA[x]]></param></function>",
       R"(get_weather{"city":"<![CDATA[x]]>"})"},
      {minicpm, " <function name=\"get_weather\"></function>", "none"},
      {minicpm, "<function name=\"get_weather\"><param name=\"city\">x</function>", "none"},
      {minimax, "<minimax:tool_call>\n<invoke name=\"get_weather\">\n<parameter name=\"city\">\nParis\n</parameter>\n"
                "<parameter name='days'>\n\n3</parameter>\n</invoke>\n<invoke name=\"other\"></invoke>"
                "</minimax:tool_call>",
       R"(get_weather{"city":"Paris","days":3})"},
      {minimax, "<invoke name=\"f\"><parameter name=\"a\">\n\nx\n</parameter><parameter name=\"b\">y</invoke>",
       R"(f{"a":"\nx"})"},
      {minimax, "</invoke><invoke name=\"f\"></invoke>", "f{}"},
      {gemma, "<start_function_call>call:get_weather{city:<escape>Paris, France<escape>,days:3}<end_function_call>",
       R"(get_weather{"city":"Paris, France","days":3})"},
      {gemma4, "<|tool_call>call:get_weather{city:<|\"|>Paris<|\"|>,days:3}<tool_call|>",
       R"(get_weather{"city":"Paris","days":3})"},
      {gemma, "call: get_weather{}", " get_weather{}"},
      {gemma, "call:f{<escape>k<escape>:1,q:\"a,b\"}", R"(f{"k":"1","q":"\"a,b\""})"},
      // An unpaired escape marker hides the rest, so the braces never close.
      {gemma, "call:f{s:<escape>open ended}", "none"},
      {gemma, "call:get_weather{filter:{unit:<escape>C<escape>,limits:[1,2]}}",
       R"(get_weather{"filter":{"limits":[1,2],"unit":"C"}})"},
      {gemma, "call:f{filter:{unit:<escape>C<escape>,limits:[1,2]}}", R"(f{"filter":{"limits":[1,2],"unit":"C"}})"},
      {gemma, "call:f{filter:{unit:celsius_list,limits:[1,2]}}", R"(f{"filter":"{unit:celsius_list,limits:[1,2]}"})"},
      {gemma, "call:f{a:1", "none"},
      {gemma, "no call here", "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(render(c.parser->parse(c.text, tools())), c.expected) << c.text;

  // The end of the stream reads complete calls of the element dialect too.
  EXPECT_EQ(minicpm->parseEOS("prose <function name=\"a\"></function><function name=\"b\"></function>", tools()).size(),
            2u);
}

TEST(ToolcallsElements, BareKeyJSON) {
  const BareKeyJSONParser parser;
  EXPECT_EQ(parser.parse("{a:1,b-c.d:[true,null]}"), nlohmann::json::parse(R"({"a": 1, "b-c.d": [true, null]})"));
  EXPECT_EQ(parser.parse("{a b:1}"), std::nullopt);
  EXPECT_EQ(parser.parse("42"), std::nullopt);
  EXPECT_EQ(parser.parse("[{x:\"y\"}, []]"), nlohmann::json::parse(R"([{"x": "y"}, []])"));
}

}  // namespace
}  // namespace zizezuderar
