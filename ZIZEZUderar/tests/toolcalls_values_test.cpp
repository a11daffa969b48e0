// JSON values, tool calls, rejected tool calls and dialect names: equality,
// conversions, previews and their JSON forms.
#include <gtest/gtest.h>

#include "ZIZEZUderar/toolcalls/RejectedToolCall.h"
#include "ZIZEZUderar/toolcalls/ToolCall.h"
#include "ZIZEZUderar/toolcalls/ToolCallFormat.h"
#include "platform/json/Json.h"

namespace zizezuderar {
namespace {

TEST(ToolcallsValues, JSONValueFromUntypedKeepsBooleansAndWholeNumbersApart) {
  const JSONValue value = JSONValue::from(nlohmann::json::parse(R"({"t": true, "i": 1, "f": 1.0, "h": 1.5, "n": null})"));
  const JSONObject& members = *value.objectValue();
  EXPECT_EQ(members.at("t"), JSONValue::boolean(true));
  EXPECT_EQ(members.at("i"), JSONValue::integer(1));
  EXPECT_EQ(members.at("f"), JSONValue::integer(1));
  EXPECT_EQ(members.at("h"), JSONValue::number(1.5));
  EXPECT_EQ(members.at("n"), JSONValue::null());
  // Too large for a signed 64-bit integer: a double.
  EXPECT_EQ(JSONValue::from(nlohmann::json::parse("1e30")).kind(), JSONValue::Kind::number);
  EXPECT_EQ(platform::json::decode<JSONValue>("42"), JSONValue::integer(42));
}

TEST(ToolcallsValues, JSONValueEqualityAndHashing) {
  EXPECT_NE(JSONValue::integer(1), JSONValue::number(1.0));
  EXPECT_EQ(JSONValue::number(0.0), JSONValue::number(-0.0));
  EXPECT_EQ(JSONValue::number(0.0).hash(), JSONValue::number(-0.0).hash());
  const JSONValue a = JSONValue::from(nlohmann::json::parse(R"({"x": 1, "y": [true, "s"]})"));
  const JSONValue b = JSONValue::from(nlohmann::json::parse(R"({"y": [true, "s"], "x": 1})"));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_EQ(platform::json::encode(a), R"({"x":1,"y":[true,"s"]})");
}

TEST(ToolcallsValues, JSONValueSchemaSketch) {
  EXPECT_EQ(JSONValue::array({JSONValue::integer(1), JSONValue::string("a")}).asSchema(),
            nlohmann::json::parse(R"({"type": "array", "items": {"type": "integer"}})"));
  EXPECT_EQ(JSONValue::array({}).asSchema(), nlohmann::json::parse(R"({"type": "array"})"));
  EXPECT_TRUE(JSONValue::null().templateValue().is_null());
}

TEST(ToolcallsValues, ToolCallJSONForm) {
  const ToolCall call{ToolCall::Function("get_weather", {{"city", JSONValue::string("Paris")}}), std::nullopt};
  const std::string text = platform::json::encode(call);
  EXPECT_EQ(text, R"({"function":{"name":"get_weather","arguments":{"city":"Paris"}}})");
  EXPECT_EQ(platform::json::decode<ToolCall>(text), call);
  EXPECT_EQ(platform::json::decode<ToolCall>(R"({"function":{"name":"f","arguments":{}},"id":null})").id,
            std::nullopt);
  // Arguments given as JSON text do not decode.
  EXPECT_THROW(platform::json::decode<ToolCall>(R"({"function":{"name":"f","arguments":"{}"}})"),
               platform::json::DecodeError);

  ToolCall withID = call;
  withID.id = "call_1";
  EXPECT_NE(withID, call);
  const ToolCall three{ToolCall::Function("f", {{"n", JSONValue::integer(3)}}), std::nullopt};
  const ToolCall threePointZero{ToolCall::Function("f", {{"n", JSONValue::number(3.0)}}), std::nullopt};
  EXPECT_NE(three, threePointZero);
}

TEST(ToolcallsValues, RejectionPreviews) {
  struct Case {
    std::string text;
    std::int64_t limit;
    std::string preview;
    bool truncated;
  };
  const std::string emoji = "\U0001F600";  // four bytes
  const std::vector<Case> cases{
      {"", -3, "", false},
      {"abcde", 5, "abcde", false},
      {"abcdefgh", 5, "abfgh", true},
      {"abcdef", 0, "", true},
      // The emoji straddles the head's two-byte budget and is left out.
      {"a" + emoji + "xyz", 6, "a" + std::string("xyz"), true},
  };
  for (const Case& c : cases) {
    const auto preview = RejectedToolCall::makePreview(c.text, c.limit);
    EXPECT_EQ(preview.text, c.preview) << c.text;
    EXPECT_EQ(preview.isTruncated, c.truncated) << c.text;
    EXPECT_EQ(preview.byteCount, static_cast<std::int64_t>(c.text.size())) << c.text;
  }
  const std::string large(40000, 'x');
  const auto preview = RejectedToolCall::makePreview(large, RejectedToolCall::defaultPreviewByteLimit);
  EXPECT_EQ(preview.text.size(), 32768u);
}

TEST(ToolcallsValues, RejectedToolCallErrorAndJSONForm) {
  const RejectedToolCall undeclared =
      RejectedToolCall::make(RejectedToolCall::Reason::undeclaredTool, ToolCallFormat::xmlFunction, "f", "id1", "raw",
                             std::string(RejectedToolCall::standardDetail(RejectedToolCall::Reason::undeclaredTool)));
  EXPECT_STREQ(RejectedToolCallError(undeclared).what(),
               "The model produced a rejected tool call (undeclared_tool): The function was not present in the "
               "supplied tool definitions.");
  const RejectedToolCall bare = RejectedToolCall::make(RejectedToolCall::Reason::incompleteOutput,
                                                       ToolCallFormat::json, std::nullopt, std::nullopt, "x",
                                                       std::nullopt);
  EXPECT_STREQ(RejectedToolCallError(bare).what(), "The model produced a rejected tool call (incomplete_output).");

  const std::string text = platform::json::encode(bare);
  EXPECT_EQ(text, R"({"reason":"incomplete_output","format":"json","rawTextPreview":"x","rawTextByteCount":1,)"
                  R"("isPreviewTruncated":false})");
  EXPECT_EQ(platform::json::decode<RejectedToolCall>(text), bare);
  EXPECT_EQ(platform::json::decode<RejectedToolCall>(platform::json::encode(undeclared)), undeclared);
  EXPECT_THROW(platform::json::decode<RejectedToolCall>(
                   R"({"format":"JSON","isPreviewTruncated":false,"rawTextByteCount":1,"rawTextPreview":"x",)"
                   R"("reason":"incomplete_output"})"),
               platform::json::DecodeError);
}

TEST(ToolcallsValues, DialectNames) {
  std::vector<std::string> names;
  for (ToolCallFormat format : allToolCallFormats) names.emplace_back(rawValue(format));
  EXPECT_EQ(names, (std::vector<std::string>{"json", "lfm2", "xml_function", "qwen3_5", "glm4", "gemma", "gemma4",
                                             "kimi_k2", "minimax_m2", "minicpm5", "vovo", "mistral", "llama3",
                                             "gpt_oss"}));
  EXPECT_EQ(toolCallFormat("glm4"), ToolCallFormat::glm4);
  for (const char* wrong : {"GLM4", "qwen35", "gpt-oss", " json"}) EXPECT_EQ(toolCallFormat(wrong), std::nullopt);
  EXPECT_EQ(platform::json::decode<ToolCallFormat>(R"("gpt_oss")"), ToolCallFormat::gptOSS);
  EXPECT_THROW(platform::json::decode<ToolCallFormat>(R"("gpt-oss")"), platform::json::DecodeError);
}

}  // namespace
}  // namespace zizezuderar
