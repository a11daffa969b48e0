// The JSON prefix scanner (resumable, byte by byte) and the leading-object
// scanner (brace balancing aware of strings).
#include <gtest/gtest.h>

#include "ZIZEZUderar/toolcalls/JSONLeadingObjectScanner.h"
#include "ZIZEZUderar/toolcalls/JSONPrefixScanner.h"

namespace zizezuderar {
namespace {

using Result = JSONPrefixScanner::Result;

Result scanWhole(std::string_view text) {
  JSONPrefixScanner scanner;
  return scanner.scan(text);
}

TEST(ToolcallsScanners, PrefixScannerTable) {
  struct Case {
    std::string text;
    Result expected;
  };
  const std::vector<Case> cases{
      {"{}", Result::complete(2)},
      {"  [1, 2]", Result::complete(8)},
      {"123", Result::needsMoreInput()},
      {"123x", Result::complete(3)},
      {"01", Result::complete(1)},
      {"[01]", Result::invalid()},
      {"-", Result::needsMoreInput()},
      {"-x", Result::invalid()},
      {"1.}", Result::invalid()},
      {"1e+", Result::needsMoreInput()},
      {"[1,]", Result::invalid()},
      {R"({"a":1,})", Result::invalid()},
      {"{1:2}", Result::invalid()},
      {"{a:2}", Result::invalid()},
      {"tru", Result::needsMoreInput()},
      {"trux", Result::invalid()},
      {"TRUE", Result::invalid()},
      {"\"a\nb\"", Result::invalid()},
      {R"("\u00e9")", Result::complete(8)},
      {R"("\x")", Result::invalid()},
      {R"("\u00g0")", Result::invalid()},
      {"\"\xc3\xa9\"", Result::complete(4)},
      {"\xc3\xa9", Result::invalid()},
      {std::string(256, '['), Result::needsMoreInput()},
      {std::string(257, '['), Result::tooDeep()},
      {R"({"name": "f", "arguments": {"a": [1, {"b": null}]}} trailing)", Result::complete(51)},
  };
  for (const Case& c : cases) EXPECT_EQ(scanWhole(c.text), c.expected) << c.text;
}

TEST(ToolcallsScanners, PrefixScannerResumesOnGrowingText) {
  const std::string whole = R"( {"name": "f", "arguments": {"x": -1.5e+3, "s": "a\"}"}} tail)";
  JSONPrefixScanner scanner;
  Result last = Result::needsMoreInput();
  for (std::size_t end = 0; end <= whole.size() && last.kind == Result::Kind::needsMoreInput; ++end) {
    last = scanner.scan(std::string_view(whole).substr(0, end));
  }
  EXPECT_EQ(last, scanWhole(whole));
  EXPECT_EQ(last.kind, Result::Kind::complete);

  JSONPrefixScanner number;
  EXPECT_EQ(number.scan("1e+"), Result::needsMoreInput());
  EXPECT_EQ(number.scan("1e+5 "), Result::complete(4));
  // Complete stays complete while a byte follows the value.
  EXPECT_EQ(number.scan("1e+5 "), Result::complete(4));
}

TEST(ToolcallsScanners, LeadingObjectSplits) {
  const JSONLeadingObjectScanner scanner('{');
  using Split = JSONLeadingObjectScanner::Split;
  EXPECT_EQ(scanner.splitLeadingObject(R"(  {"a": "}"} word)"), (Split{R"({"a": "}"})", " word"}));
  EXPECT_EQ(scanner.splitLeadingObject(R"({"a": "\"}"})"), (Split{R"({"a": "\"}"})", ""}));
  EXPECT_EQ(scanner.splitLeadingObject(R"({"a": {"b": 1}})"), (Split{R"({"a": {"b": 1}})", ""}));
  EXPECT_EQ(scanner.splitLeadingObject("{[}"), (Split{"{[}", ""}));
  for (const char* none : {"{", "x{}", "", "  ", R"({"a": 1)"}) {
    EXPECT_EQ(scanner.splitLeadingObject(none), std::nullopt) << none;
  }
}

TEST(ToolcallsScanners, LeadingObjectPrefixStates) {
  const JSONLeadingObjectScanner scanner('{');
  using State = JSONLeadingObjectScanner::PrefixState;
  const std::vector<std::pair<std::string, State>> cases{
      {"{", State::pending},        {"{ \n ", State::pending},  {"{ \"", State::object}, {"{}", State::object},
      {"{a", State::notObject},     {"{1", State::notObject},   {"x", State::notObject}, {"", State::notObject},
      {" \u2003", State::notObject}, {"\u2003{\"k", State::object},
  };
  for (const auto& [text, state] : cases) EXPECT_EQ(scanner.evaluatePrefix(text), state) << text;
  EXPECT_EQ(scanner.evaluatePrefix("abc{}", 3), State::object);
}

}  // namespace
}  // namespace zizezuderar
