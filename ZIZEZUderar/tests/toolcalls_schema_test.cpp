// Argument normalisation and schema validation of tool calls, alone and as
// the tool-call processor applies them.
#include <gtest/gtest.h>

#include "ZIZEZUderar/toolcalls/ToolArgumentNormalization.h"
#include "ZIZEZUderar/toolcalls/ToolCallProcessor.h"
#include "ZIZEZUderar/toolcalls/ToolSchemaValidator.h"

namespace zizezuderar {
namespace {

using ToolSchemaValidator::Result;
using ToolSchemaValidator::Violation;

JSONValue value(const char* json) { return JSONValue::from(nlohmann::json::parse(json)); }

JSONValue normalized(const char* json, const char* schema) {
  const nlohmann::json parsed = nlohmann::json::parse(schema);
  return ToolArgumentNormalization::normalize(value(json), &parsed, 0);
}

TEST(ToolcallsSchema, NormalisesStringsToTheDeclaredType) {
  struct Case {
    const char* value;
    const char* schema;
    const char* expected;
  };
  const char* integer = R"({"type": "integer"})";
  const char* number = R"({"type": "number"})";
  const char* boolean = R"({"type": "boolean"})";
  const std::vector<Case> cases{
      {R"(" 42\n")", integer, "42"},
      {R"("+7")", integer, "7"},
      {R"("4.0")", integer, "4"},
      {R"("1e3")", integer, "1000"},
      {R"("4.5")", integer, R"("4.5")"},
      {R"("abc")", integer, R"("abc")"},
      {R"("9.3e18")", integer, R"("9.3e18")"},
      {R"("4.5")", number, "4.5"},
      {R"("1e3")", number, "1000"},
      {R"("inf")", number, R"("inf")"},
      {R"("Yes")", boolean, "true"},
      {R"("ON")", boolean, "true"},
      {R"("off")", boolean, "false"},
      {R"("maybe")", boolean, R"("maybe")"},
      {R"("None")", R"({"type": ["integer", "null"]})", "null"},
      {R"("None")", integer, R"("None")"},
      {R"("5")", R"({"type": "text"})", R"("5")"},
      {R"("5")", R"({"type": ["integer", "boolean"]})", R"("5")"},
      {R"("5")", R"({"type": ["integer", "number"]})", "5"},
      {R"("5")", R"({"type": "double"})", R"("5")"},
      {R"("5")", R"({"type": "integer", "not": {}})", R"("5")"},
      {R"("[\"1\", \"2\"]")", R"({"type": "array", "items": {"type": "integer"}})", "[1, 2]"},
      {R"("{\"a\": 1}")", R"({"type": "array"})", R"("{\"a\": 1}")"},
      {R"("{\"n\": \"3\", \"x\": \"true\"}")",
       R"({"type": "object", "properties": {"n": {"type": "integer"}}, "additionalProperties": {"type": "boolean"}})",
       R"({"n": 3, "x": true})"},
      {"7", R"({"type": "string"})", "7"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalized(c.value, c.schema), value(c.expected)) << c.value << " " << c.schema;
  }
  // Hexadecimal floating forms are read as doubles.
  EXPECT_EQ(normalized(R"("0x10")", number), JSONValue::number(16.0));
  // Beyond depth 31 nothing changes.
  const nlohmann::json deep = nlohmann::json::parse(R"({"type": "integer"})");
  EXPECT_EQ(ToolArgumentNormalization::normalize(value(R"("1")"), &deep, 32), value(R"("1")"));
}

TEST(ToolcallsSchema, ValidatorFindings) {
  struct Case {
    const char* value;
    const char* schema;
    Result::Kind kind;
    std::vector<std::string> violations;
  };
  using K = Result::Kind;
  const std::vector<Case> cases{
      {"1", "true", K::valid, {}},
      {"1", "false", K::invalid, {"arguments is not permitted"}},
      {R"("abc")", R"({"type": "string", "pattern": "a"})", K::unknown, {}},
      {"5", R"({"type": "string", "pattern": "a"})", K::invalid, {"arguments must be a string"}},
      {R"("abc")", R"({"type": "string", "x-note": 1, "description": "d"})", K::valid, {}},
      {"3.0", R"({"type": "integer"})", K::valid, {}},
      {"3.5", R"({"type": "integer"})", K::invalid, {"arguments must be an integer"}},
      {"5", R"({"type": ["string", "null"]})", K::invalid, {"arguments must be one of these types: string, null"}},
      {"5", R"({"type": ["string", "string"]})", K::unknown, {}},
      {"5", R"({"type": "string", "const": "a"})", K::invalid, {"arguments must be a string"}},
      {"1.0", R"({"const": 1})", K::valid, {}},
      {"3", R"({"enum": [1, 2]})", K::invalid, {"arguments must be one of the allowed values"}},
      {"1", R"({"enum": [1, 1.0]})", K::unknown, {}},
      {"[1, 1.0, 2, 2]", R"({"uniqueItems": true})", K::invalid, {"arguments must not contain duplicate items"}},
      {"\"e\u0301\"", R"({"minLength": 2})", K::valid, {}},
      {"\"\u00e9\"", R"({"minLength": 2})", K::invalid, {"arguments must have at least 2 characters"}},
      {R"("ab")", R"({"maxLength": 1})", K::invalid, {"arguments must have at most 1 character"}},
      {"[]", R"({"minItems": 1})", K::invalid, {"arguments must have at least 1 item"}},
      {"[1]", R"({"minItems": 2.0})", K::invalid, {"arguments must have at least 2 items"}},
      {"[]", R"({"minItems": -1})", K::unknown, {}},
      {"5", R"({"minimum": 5, "exclusiveMinimum": true})", K::invalid, {"arguments must be greater than 5"}},
      {"5", R"({"exclusiveMinimum": 5})", K::invalid, {"arguments must be greater than 5"}},
      {"5", R"({"exclusiveMinimum": true})", K::unknown, {}},
      {"10.5", R"({"maximum": 10})", K::invalid, {"arguments must be at most 10"}},
      {"0.25", R"({"minimum": 0.5})", K::invalid, {"arguments must be at least 0.5"}},
      {"10", R"({"maximum": 10, "exclusiveMaximum": true})", K::invalid, {"arguments must be less than 10"}},
      {"{}", R"({"required": ["b", "a"]})", K::invalid, {"arguments.a is required", "arguments.b is required"}},
      {"{}", R"({"required": ["a", "a"]})", K::unknown, {}},
      {R"({"a": 1, "z": 2})", R"({"properties": {"a": {}}, "additionalProperties": false})", K::invalid,
       {"arguments.z is not a declared property"}},
      {R"({"a": 1, "z": 2})",
       R"({"properties": {"a": {}}, "additionalProperties": false, "patternProperties": {}})", K::unknown, {}},
      {"{}", R"({"required": ["first name", "_id", "", "a/b"]})", K::invalid,
       {R"(arguments[""] is required)", "arguments._id is required", R"(arguments["a\/b"] is required)",
        R"(arguments["first name"] is required)"}},
      {"true", R"({"anyOf": [{"type": "string"}, {"type": "integer"}]})", K::invalid,
       {"arguments must satisfy at least one of the allowed schemas"}},
      {"3", R"({"oneOf": [{"type": "number"}, {"type": "integer"}]})", K::invalid,
       {"arguments must satisfy exactly one of the allowed schemas"}},
      {"3.5", R"({"oneOf": [{"type": "number"}, {"type": "integer"}]})", K::valid, {}},
      {"5", R"({"allOf": [{"type": "string"}, {"minimum": "x"}]})", K::invalid, {"arguments must be a string"}},
      {R"({"a": {"$ref": "#"}, "b": 1})", R"({"properties": {"a": {"$ref": "#/x"}, "b": {"type": "string"}}})",
       K::invalid, {"arguments.b must be a string"}},
      {R"({"items": [{"name": 3}]})",
       R"({"properties": {"items": {"items": {"properties": {"name": {"type": "string"}}}}}})", K::invalid,
       {"arguments.items[0].name must be a string"}},
  };
  for (const Case& c : cases) {
    const Result result = ToolSchemaValidator::validate(value(c.value), nlohmann::json::parse(c.schema), "arguments");
    std::vector<std::string> descriptions;
    for (const Violation& violation : result.violations) descriptions.push_back(violation.description());
    EXPECT_EQ(result.kind, c.kind) << c.value << " " << c.schema;
    EXPECT_EQ(descriptions, c.violations) << c.value << " " << c.schema;
  }
}

TEST(ToolcallsSchema, DepthLimitAndSummaries) {
  // Nested one level per property: depth 64 is evaluated, 65 is not.
  const auto nested = [](int levels, const char* leaf) {
    std::string schema = leaf;
    std::string json = "5";
    for (int i = 0; i < levels; ++i) {
      schema = R"({"properties": {"p": )" + schema + "}}";
      json = R"({"p": )" + json + "}";
    }
    return ToolSchemaValidator::validate(JSONValue::from(nlohmann::json::parse(json)), nlohmann::json::parse(schema),
                                         "arguments")
        .kind;
  };
  EXPECT_EQ(nested(64, R"({"type": "string"})"), Result::Kind::invalid);
  EXPECT_EQ(nested(65, R"({"type": "string"})"), Result::Kind::unknown);

  std::vector<Violation> five;
  for (const char* name : {"a", "b", "c", "d", "e"}) five.push_back({std::string("arguments.") + name, "is required"});
  EXPECT_EQ(ToolSchemaValidator::describe(five, 3),
            "arguments.a is required; arguments.b is required; arguments.c is required; and 2 more");
  EXPECT_EQ(ToolSchemaValidator::describe(five, 0), "5 schema violations");
  EXPECT_EQ(ToolSchemaValidator::describe({}, 3), "");
  const std::string longDescription = ToolSchemaValidator::describe({{std::string(600, 'x'), "is required"}}, 3);
  EXPECT_EQ(longDescription, std::string(511, 'x') + "\u2026");

  const ToolList tools = std::vector<ToolSpecification>{
      nlohmann::json::parse(R"({"type": "function", "function": {"name": "f"}})"),
      nlohmann::json::parse(R"({"type": "function", "function": {"name": "f", "parameters": false}})"),
      nlohmann::json::parse(R"({"function": {"description": "no name"}, "name": "g", "parameters": false})"),
      nlohmann::json::parse(R"({"name": "h", "parameters": false})"),
  };
  EXPECT_EQ(ToolSchemaValidator::validate(JSONObject{}, "f", tools).kind, Result::Kind::valid);
  EXPECT_EQ(ToolSchemaValidator::validate(JSONObject{}, "g", tools).kind, Result::Kind::valid);
  EXPECT_EQ(ToolSchemaValidator::validate(JSONObject{}, "h", tools).violations,
            (std::vector<Violation>{{"arguments", "is not permitted"}}));
  EXPECT_EQ(ToolSchemaValidator::validate(JSONObject{}, "f", std::nullopt).kind, Result::Kind::valid);
}

TEST(ToolcallsSchema, TheProcessorNormalisesAndValidatesUnderStrictPolicy) {
  const ToolList tools = std::vector<ToolSpecification>{nlohmann::json::parse(R"({"type": "function", "function": {
      "name": "set_timer", "parameters": {"type": "object", "required": ["minutes"],
      "properties": {"minutes": {"type": "integer", "minimum": 1}, "label": {"type": "string"}}}}})")};
  const std::string wellTyped = R"(<tool_call>{"name": "set_timer", "arguments": {"minutes": "5"}}</tool_call>)";
  const std::string outOfRange = R"(<tool_call>{"name": "set_timer", "arguments": {"minutes": 0, "label": 3}}</tool_call>)";

  for (const auto validation : allToolCallValidationPolicies) {
    ToolCallProcessor processor(ToolCallFormat::json, tools, {ToolCallRecoveryPolicy::conservative, validation});
    const auto accepted = processor.processChunkOutputs(wellTyped);
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_EQ(std::get<ToolCall>(accepted[0]).function.arguments.at("minutes"), JSONValue::integer(5));

    const auto second = processor.processChunkOutputs(outOfRange);
    ASSERT_EQ(second.size(), 1u);
    if (validation == ToolCallValidationPolicy::permissive) {
      EXPECT_TRUE(std::holds_alternative<ToolCall>(second[0]));
    } else {
      const auto& rejection = std::get<RejectedToolCall>(second[0]);
      EXPECT_EQ(rejection.reason, RejectedToolCall::Reason::invalidArguments);
      EXPECT_EQ(rejection.toolName, "set_timer");
      EXPECT_EQ(rejection.detail, "arguments.label must be a string; arguments.minutes must be at least 1");
    }
  }
}

}  // namespace
}  // namespace zizezuderar
