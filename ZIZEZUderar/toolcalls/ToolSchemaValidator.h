// Checks the arguments object of a parsed tool call against the JSON Schema
// its tool declares under "parameters", for a fixed subset of JSON Schema:
// "type", "properties", "required", "additionalProperties", "items",
// "minItems", "maxItems", "uniqueItems", "minLength", "maxLength",
// "minimum", "maximum", "exclusiveMinimum", "exclusiveMaximum", "enum",
// "const", "anyOf", "oneOf", "allOf" (annotations and "x-" keys ignored).
//
// A schema that uses anything else, is malformed, holds a reference or
// nests deeper than 64 levels never makes a call fail on that account: the
// result is then `unknown`, unless a violation was found anyway. Numbers
// compare exactly as decimals (1 equals 1.0). Pure functions, safe from any
// thread; nothing throws.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "ZIZEZUderar/toolcalls/JSONValue.h"

namespace zizezuderar::ToolSchemaValidator {

struct Violation {
  // Where in the arguments ("arguments.city", "arguments.items[0]").
  std::string path;
  // What was required ("is required", "must be a string").
  std::string requirement;

  std::string description() const { return path + " " + requirement; }
  bool operator==(const Violation&) const = default;
};

struct Result {
  enum class Kind { invalid, valid, unknown };
  Kind kind = Kind::valid;
  // invalid only; never empty then, in the order found.
  std::vector<Violation> violations;

  static Result valid() { return {}; }
  static Result unknown() { return {Kind::unknown, {}}; }
  bool operator==(const Result&) const = default;
};

// Against the "parameters" of the named tool; `valid` without a tool list,
// without the tool, or without its "parameters".
Result validate(const JSONObject& arguments, std::string_view toolName, const ToolList& tools);
// Against a parameters schema; `valid` without one.
Result validate(const JSONObject& arguments, const nlohmann::json* parametersSchema);
// One value against a schema of any kind, at a path.
Result validate(const JSONValue& value, const nlohmann::json& schema, const std::string& path);

// The tool's "parameters" when it is an object.
const nlohmann::json* parametersSchema(std::string_view toolName, const ToolList& tools);

// The first `limit` violation descriptions joined by "; ", then "; and N
// more"; with a limit below 1, "N schema violations". At most 512 Unicode
// scalars (cut to 511 and "…").
std::string describe(const std::vector<Violation>& violations, int limit);

}  // namespace zizezuderar::ToolSchemaValidator
