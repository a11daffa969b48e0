// Python call syntax: the literal reader, the structured-text scanner, the
// lfm2 dialect's parser and its calls through the processor.
#include <gtest/gtest.h>

#include "ZIZEZUderar/toolcalls/JSONToolCallParsers.h"
#include "ZIZEZUderar/toolcalls/PythonLiteralParser.h"
#include "ZIZEZUderar/toolcalls/PythonicToolCallParser.h"
#include "ZIZEZUderar/toolcalls/StructuredTextScanner.h"
#include "ZIZEZUderar/toolcalls/ToolArgumentNormalization.h"
#include "ZIZEZUderar/toolcalls/ToolCallProcessor.h"

namespace zizezuderar {
namespace {

std::optional<std::string> literal(std::string_view text) {
  const auto value = PythonLiteralParser::parse(text);
  if (!value) return std::nullopt;
  return value->dump();
}

TEST(ToolcallsPythonic, LiteralTable) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"'a' 'b'", R"("ab")"},
      {"'a''b'", R"("ab")"},
      {"'a' + 'b'", std::nullopt},
      {R"(r'x\n')", R"("x\\n")"},
      {"'abc", std::nullopt},
      {"'''a'b'''", R"("a'b")"},
      {"b'abc'", std::nullopt},
      {"1_000", "1000"},
      {"1_0.5", "10.5"},
      {"-5", "-5"},
      {"+5", "5"},
      {"9223372036854775808", "9.223372036854776e+18"},
      {"1e3", "1000.0"},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"True", "true"},
      {"true", "true"},
      {"TRUE", std::nullopt},
      {"None", "null"},
      {"null", "null"},
      {"[1, 2,]", "[1,2]"},
      {"[,]", std::nullopt},
      {"[1,,2]", std::nullopt},
      {"(1)", "1"},
      {"(1,)", "[1]"},
      {"()", "[]"},
      {"1, 2", "[1,2]"},
      {"1,", "[1]"},
      {"1 2", std::nullopt},
      {"{'a': 1, 'a': 2}", R"({"a":2})"},
      {"{1: 2}", std::nullopt},
      {"{a: 1}", std::nullopt},
      {"{'a': 1:2}", std::nullopt},
      {"foo", std::nullopt},
      {R"('\uD83D\uDE00')", "\"\U0001F600\""},
      {R"('\uD83D')", std::nullopt},
      {R"('\q')", R"("\\q")"},
      {R"('\777')", "\"\u01ff\""},
      {R"('\0x')", R"("\u0000x")"},
      {"'a\\\nb'", R"("ab")"},
      {R"('\x41\U0001F600')", "\"A\U0001F600\""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(literal(text), expected) << text;

  const auto nested = [](int levels, const std::string& inner) {
    return std::string(levels, '[') + inner + std::string(levels, ']');
  };
  EXPECT_TRUE(literal(nested(32, "")));
  EXPECT_TRUE(literal(nested(31, "1")));
  EXPECT_FALSE(literal(nested(32, "1")));
  EXPECT_FALSE(literal(nested(33, "")));
}

TEST(ToolcallsPythonic, StructuredTextScanner) {
  const StructuredTextScanner scanner({'\'', '"'});
  using Parts = std::vector<std::string_view>;
  EXPECT_EQ(scanner.splitTopLevel("a, (b, c), 'd, e'", ','), (Parts{"a", " (b, c)", " 'd, e'"}));
  EXPECT_EQ(scanner.splitTopLevel("a,,b", ','), (Parts{"a", "", "b"}));
  EXPECT_EQ(scanner.splitTopLevel(", ", ','), (Parts{""}));
  EXPECT_EQ(scanner.splitTopLevel("", ','), Parts{});
  EXPECT_EQ(scanner.splitTopLevel("a, b)", ','), (Parts{"a", " b)"}));
  EXPECT_EQ(scanner.endOfGroup("(a)(b)", 0), 2u);
  EXPECT_EQ(scanner.endOfGroup("(a[b)c]", 0), std::nullopt);
  EXPECT_EQ(scanner.endOfGroup("('(')", 0), 4u);
  EXPECT_EQ(scanner.endOfGroup(R"(('\')'))", 0), 6u);
  EXPECT_EQ(scanner.endOfGroup("('a)", 0), std::nullopt);
  EXPECT_EQ(scanner.endOfGroup("a()", 0), std::nullopt);
  EXPECT_EQ(scanner.firstTopLevelIndex('=', "a=f(b=1)"), 1u);
  EXPECT_EQ(scanner.firstTopLevelIndex('=', "f(b=1)"), std::nullopt);
  const StructuredTextScanner fenced({'"'}, "W");
  EXPECT_EQ(fenced.endOfGroup("(W)W)", 0), 4u);
  EXPECT_EQ(fenced.endOfGroup("(W)", 0), std::nullopt);
}

ToolList weatherTools() {
  return std::vector<ToolSpecification>{nlohmann::json::parse(R"({"type": "function", "function": {
      "name": "get_weather", "parameters": {"type": "object",
      "properties": {"city": {"type": "string"}, "days": {"type": "integer"}}}}})")};
}

std::string render(const std::vector<ToolCall>& calls) {
  std::string text;
  for (const ToolCall& call : calls) {
    text += call.function.name + JSONValue::object(call.function.arguments).jsonText() + ";";
  }
  return text;
}

TEST(ToolcallsPythonic, PythonicParser) {
  const PythonicToolCallParser parser("<|tool_call_start|>", "<|tool_call_end|>");
  struct Case {
    std::string text;
    bool withTools;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"<|tool_call_start|>[get_weather(city='Paris', days=3)]<|tool_call_end|>", true,
       R"(get_weather{"city":"Paris","days":3};)"},
      {"<|tool_call_start|>[get_weather(city='Paris'), get_time()]<|tool_call_end|>", true,
       R"(get_weather{"city":"Paris"};get_time{};)"},
      {"get_weather(city='Paris'), get_time()", true, R"(get_weather{"city":"Paris"};get_time{};)"},
      {"prose <|tool_call_start|>[get_weather(days='3')]", true, R"(get_weather{"days":3};)"},
      {"[get_weather(city='Paris')", true, ""},
      {"[get_weather (city='Paris')]", true, ""},
      {"[functions.get_weather(city='Paris')]", true, R"(get_weather{"city":"Paris"};)"},
      {"[get_weather('x', city='a, b')]", true, R"(get_weather{"city":"a, b"};)"},
      {"[get_weather(days=3)]", false, R"(get_weather{"days":3};)"},
      {"[get_weather(city=Paris)]", false, R"(get_weather{"city":"Paris"};)"},
      {"[get_weather(x=[1, 'a'])]", false, R"(get_weather{"x":[1,"a"]};)"},
      {"[get_weather(x={'a': None})]", true, R"(get_weather{"x":{"a":null}};)"},
      {"[get_weather(kwargs={'city': 'Paris'})]", true, R"(get_weather{"city":"Paris"};)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render(parser.parseMultiple(c.text, c.withTools ? weatherTools() : std::nullopt)), c.expected)
        << c.text;
  }
  EXPECT_EQ(render(parser.parseEOS("<|tool_call_start|>[a()]<|tool_call_end|> then "
                                   "<|tool_call_start|>[b(n=1)]<|tool_call_end|>",
                                   std::nullopt)),
            R"(a{};b{"n":1};)");
  // Llama 3 falls back to Python call syntax.
  EXPECT_EQ(render({*Llama3ToolCallParser().parse("[get_weather(city='Oslo')]", std::nullopt)}),
            R"(get_weather{"city":"Oslo"};)");
  // Normalisation reads a Python-style list when JSON does not parse.
  const nlohmann::json listOfIntegers = nlohmann::json::parse(R"({"type": "array", "items": {"type": "integer"}})");
  EXPECT_EQ(ToolArgumentNormalization::normalize(JSONValue::string("['1', '2']"), &listOfIntegers, 0),
            JSONValue::from(nlohmann::json::parse("[1, 2]")));
}

TEST(ToolcallsPythonic, LFM2CallsThroughTheProcessor) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{
      {"framed call", {"Sure <|tool_call_start|>[get_weather(", "city='Paris')]<|tool_call_end|> ok"},
       {"text:Sure ", R"(call:get_weather{"city":"Paris"})", "text: ok"}},
      {"list cut off at the end", {"<|tool_call_start|>[get_weather(city='a]b'"},
       {"reject:incomplete_output:<|tool_call_start|>[get_weather(city='a]b'"}},
  };
  for (const Case& c : cases) {
    ToolCallProcessor processor(ToolCallFormat::lfm2, weatherTools());
    std::vector<std::string> lines;
    auto take = [&lines](const std::vector<ToolCallProcessor::Output>& outputs) {
      for (const auto& output : outputs) {
        if (const auto* response = std::get_if<ToolCallProcessor::Response>(&output)) {
          lines.push_back("text:" + response->text);
        } else if (const auto* call = std::get_if<ToolCall>(&output)) {
          lines.push_back("call:" + call->function.name + JSONValue::object(call->function.arguments).jsonText());
        } else {
          const auto& rejection = std::get<RejectedToolCall>(output);
          lines.push_back("reject:" + std::string(RejectedToolCall::rawValue(rejection.reason)) + ":" +
                          rejection.rawTextPreview);
        }
      }
    };
    for (const std::string& chunk : c.chunks) take(processor.processChunkOutputs(chunk));
    take(processor.processEOSOutputs());
    EXPECT_EQ(lines, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace zizezuderar
