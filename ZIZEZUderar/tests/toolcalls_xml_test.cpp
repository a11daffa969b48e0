// XML-like function payloads: the payload scanner, the "<tool_call>" frame
// scanner, and the xml_function and qwen3_5 dialect parsers.
#include <gtest/gtest.h>

#include "ZIZEZUderar/toolcalls/ToolCallFormat.h"
#include "ZIZEZUderar/toolcalls/ToolCallFrameScanner.h"
#include "ZIZEZUderar/toolcalls/ToolCallParser.h"

namespace zizezuderar {
namespace {

using Kind = QwenXMLPayloadScanner::ScanResult::Kind;

TEST(ToolcallsXML, PayloadScanner) {
  struct Case {
    std::string text;
    bool allowMissingClose;
    Kind kind;
    std::size_t consumed;
  };
  const std::string start = "<function=get_weather>";
  const std::string city = "<parameter=city>\nParis\n</parameter>";
  const std::vector<Case> cases{
      {"", false, Kind::needMore, 0},
      {"<func", false, Kind::needMore, 0},
      {" " + start, false, Kind::malformed, 0},
      {"<tool_call>", false, Kind::malformed, 0},
      {"<function=get", false, Kind::needMore, 0},
      {"<function=>x", false, Kind::malformed, 11},
      {"<function=a b>x", false, Kind::malformed, 14},
      {start + "\n</function>", false, Kind::complete, 0},
      {start + city + "</function>", false, Kind::complete, 0},
      {start + "<parameter=city>Paris", false, Kind::needMore, 0},
      {start + city + "\n", false, Kind::needMore, 0},
      {start + city + "\n", true, Kind::complete, 0},
      {start + "\nhello", false, Kind::malformed, start.size() + 1},
      {start + "</func", false, Kind::needMore, 0},
  };
  for (const Case& c : cases) {
    const auto result = QwenXMLPayloadScanner::scan(c.text, c.allowMissingClose);
    EXPECT_EQ(result.kind, c.kind) << c.text;
    if (c.kind == Kind::malformed) {
      EXPECT_EQ(result.consumed, c.consumed) << c.text;
    }
  }
  const auto complete = QwenXMLPayloadScanner::scan(start + city + "</function>", false);
  ASSERT_EQ(complete.payload.parameters.size(), 1u);
  EXPECT_EQ(complete.payload.parameters[0].second, "\nParis\n");
  const auto withEnd = QwenXMLPayloadScanner::scan(start + "<parameter=q></function></parameter></function>", false);
  EXPECT_EQ(withEnd.payload.parameters.at(0).second, "</function>");

  // Values lose one leading and one trailing line feed; a later duplicate wins.
  const auto call = QwenXMLPayloadScanner::parseCanonical(
      start + "<parameter=a>\n\nx</parameter><parameter=b>\n</parameter><parameter=a>y</parameter></function>  ",
      std::nullopt, false);
  ASSERT_TRUE(call);
  EXPECT_EQ(JSONValue::object(call->function.arguments).jsonText(), R"({"a":"y","b":""})");
  EXPECT_FALSE(QwenXMLPayloadScanner::parseCanonical(start + "</function></tool_call>", std::nullopt, false));
}

TEST(ToolcallsXML, FrameScanner) {
  const std::string json = R"(<tool_call>{"name": "f", "arguments": {"s": "</tool_call>"}} </tool_call>rest)";
  EXPECT_EQ(ToolCallFrameScanner::frameEnd(json), json.size() - 4);
  const std::string xml = "<tool_call><function=f><parameter=s></tool_call></parameter></function>\n</tool_call>x";
  EXPECT_EQ(ToolCallFrameScanner::frameEnd(xml), xml.size() - 1);
  EXPECT_EQ(ToolCallFrameScanner::frameEnd("<tool_call><fun"), std::nullopt);
  EXPECT_EQ(ToolCallFrameScanner::frameEnd("<tool_call>other</tool_call>more</tool_call>"), 28u);
  EXPECT_EQ(ToolCallFrameScanner::frameEnd(R"(<tool_call>{"a": 1} x </tool_call>)"), std::nullopt);
  EXPECT_EQ(ToolCallFrameScanner::frameEnd("<tool_call><function=a b></function></tool_call>"), std::nullopt);
  EXPECT_EQ(ToolCallFrameScanner::frameEnd("x<tool_call></tool_call>"), std::nullopt);

  const std::string marker = "</tool_call>";
  EXPECT_TRUE(ToolCallFrameScanner::markerMayHaveArrived(marker, "xxxxxxxxxxxxxxxxxxxx" + marker, 5));
  EXPECT_FALSE(ToolCallFrameScanner::markerMayHaveArrived(marker, "xxxxxxxxxxxxxxxxxxxx" + marker + " ", 1));
  EXPECT_TRUE(ToolCallFrameScanner::markerMayHaveArrived(marker, marker, 1));
}

ToolList weatherTool() {
  return std::vector<ToolSpecification>{nlohmann::json::parse(R"({"type": "function", "function": {
      "name": "get_weather", "parameters": {"type": "object", "properties": {"days": {"type": "integer"}}}}})")};
}

TEST(ToolcallsXML, XMLFunctionAndQwen35Parsers) {
  const auto xml = createParser(ToolCallFormat::xmlFunction);
  const auto qwen = createParser(ToolCallFormat::qwen35);
  const std::string frame = "\n <tool_call>\n<function=get_weather>\n<parameter=days>\n3\n</parameter>\n</function>\n"
                            "</tool_call>  ";
  const std::string undeclared = "<tool_call><function=other></function></tool_call>";
  const std::string json = R"(<tool_call>{"name": "get_weather", "arguments": {"days": 3}}</tool_call>)";
  const std::string unclosedFrame = "<tool_call><function=get_weather></function>";
  const std::string unclosedFunction = "<tool_call><function=get_weather></tool_call>";
  struct Case {
    std::string text;
    ToolList tools;
    bool xmlCall;
    bool qwenCall;
  };
  const std::vector<Case> cases{
      {frame, weatherTool(), true, true},
      {undeclared, weatherTool(), true, false},
      {undeclared, std::nullopt, true, true},
      {json, weatherTool(), false, true},
      {unclosedFrame, weatherTool(), true, true},
      {unclosedFunction, weatherTool(), false, false},
      {frame + frame, weatherTool(), false, false},
      {"prose " + frame, weatherTool(), false, false},
      {"<tool_call>just prose</tool_call>", weatherTool(), false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xml->parse(c.text, c.tools).has_value(), c.xmlCall) << c.text;
    EXPECT_EQ(qwen->parse(c.text, c.tools).has_value(), c.qwenCall) << c.text;
  }
  const auto call = xml->parse(frame, weatherTool());
  EXPECT_EQ(JSONValue::object(call->function.arguments).jsonText(), R"({"days":3})");
  EXPECT_EQ(qwen->parseEOS("prose " + frame + frame, weatherTool()).size(), 2u);
}

}  // namespace
}  // namespace zizezuderar
