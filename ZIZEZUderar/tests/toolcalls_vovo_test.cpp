// The vovo dialect's strict, schema-aware reading of invocation blocks.
#include <gtest/gtest.h>

#include "ZIZEZUderar/toolcalls/ToolCallFormat.h"
#include "ZIZEZUderar/toolcalls/ToolCallParser.h"

namespace zizezuderar {
namespace {

ToolList tools() {
  return std::vector<ToolSpecification>{
      nlohmann::json::parse(R"({"type": "function", "function": {"name": "get_weather", "parameters": {
          "type": "object", "required": ["city"], "properties": {"city": {"type": "string"},
          "days": {"type": "integer"}, "note": {"type": ["string", "null"]}}}}})"),
      nlohmann::json::parse(R"({"type": "function", "function": {"name": "closed", "parameters": {
          "type": "object", "properties": {"a": {"type": "string"}}, "additionalProperties": false}}})")};
}

std::string block(const std::string& invocation) {
  return " \n<vovo:function_calls>\n" + invocation + "\n</vovo:function_calls>\n ";
}

std::string render(const std::optional<ToolCall>& call) {
  if (!call) return "none";
  return call->function.name + JSONValue::object(call->function.arguments).jsonText();
}

TEST(ToolcallsVovo, BlockTable) {
  const auto parser = createParser(ToolCallFormat::vovo);
  const std::string city = "<vovo:parameter name=\"city\">  Paris\n</vovo:parameter>";
  struct Case {
    std::string text;
    ToolList tools;
    std::string expected;
  };
  const std::vector<Case> cases{
      {block("<vovo:invoke name=\"get_weather\">\n" + city + "\n<vovo:parameter name='days'> 3 </vovo:parameter>\n"
             "</vovo:invoke>"),
       tools(), R"(get_weather{"city":"  Paris\n","days":3})"},
      {"x" + block("<vovo:invoke name=\"get_weather\">" + city + "</vovo:invoke>"), tools(), "none"},
      {block("<vovo:invoke name=\"get_weather\">" + city + "</vovo:invoke><vovo:invoke name=\"get_weather\">" + city +
             "</vovo:invoke>"),
       tools(), "none"},
      {block("<vovo:invoke name=\"get_weather\">" + city + "</vovo:invoke>"), std::nullopt, "none"},
      {block("<vovo:invoke name=\"other\"></vovo:invoke>"), tools(), "none"},
      {block("<vovo:invoke name=\"\"></vovo:invoke>"), tools(), "none"},
      {block("<vovo:invoke name=\"closed\"><vovo:parameter name=\"b\">x</vovo:parameter></vovo:invoke>"), tools(),
       "none"},
      {block("<vovo:invoke name=\"get_weather\">" + city + "<vovo:parameter name=\"extra\">[1]</vovo:parameter>"
             "</vovo:invoke>"),
       tools(), R"(get_weather{"city":"  Paris\n","extra":[1]})"},
      {block("<vovo:invoke name=\"get_weather\"><vovo:parameter name=\"days\">3</vovo:parameter></vovo:invoke>"),
       tools(), "none"},
      {block("<vovo:invoke name=\"get_weather\">" + city + city + "</vovo:invoke>"), tools(), "none"},
      {block("<vovo:invoke name=\"get_weather\">" + city +
             "<vovo:parameter name=\"note\"> NULL </vovo:parameter></vovo:invoke>"),
       tools(), R"(get_weather{"city":"  Paris\n","note":null})"},
      {block("<vovo:invoke name=\"get_weather\">" + city +
             "<vovo:parameter name=\"days\">three</vovo:parameter></vovo:invoke>"),
       tools(), "none"},
      {block("<vovo:invoke name=\"get_weather\">" + city +
             "<vovo:parameters name=\"days\">3</vovo:parameters></vovo:invoke>"),
       tools(), "none"},
      {block("<vovo:invoke name = \"get_weather\">" + city + "</vovo:invoke>"), tools(), "none"},
      {block("<vovo:invoke name=\"get_weather\"><vovo:parameter name=\"city\">a &amp; b</vovo:parameter>"
             "</vovo:invoke>"),
       tools(), R"(get_weather{"city":"a &amp; b"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(render(parser->parse(c.text, c.tools)), c.expected) << c.text;

  const std::string one = block("<vovo:invoke name=\"get_weather\">" + city + "</vovo:invoke>");
  EXPECT_EQ(parser->parseEOS(one + "between" + one + "<vovo:function_calls><vovo:invoke", tools()).size(), 2u);
}

}  // namespace
}  // namespace zizezuderar
