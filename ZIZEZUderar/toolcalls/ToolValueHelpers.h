// Small shared helpers of the dialect parsers: looking things up in the
// tools list the caller offered, and cleaning names and texts read out of
// generated output. None throws; none keeps state.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZIZEZUderar/toolcalls/JSONValue.h"

namespace zizezuderar {

// True when the tools list is absent or empty, or when some tool description's
// "function" map has "name" equal to `name`. A top-level "name" does not
// count.
bool isDeclaredTool(std::string_view name, const ToolList& tools);

// The "properties" map of the first tool description of that function whose
// "parameters" and "properties" are maps; an empty object otherwise.
nlohmann::json getParameterConfig(std::string_view functionName, const ToolList& tools);

// The string "type" of one parameter of that function, from the first
// tool description that has one; nothing otherwise (a list of types included).
std::optional<std::string> getParameterType(std::string_view functionName, std::string_view parameterName,
                                            const ToolList& tools);

// An argument's text typed by the tool's schema for that parameter (through
// argument normalisation), as an untyped value; the text itself as a string
// without tools, without the tool's "properties", or when it does not convert.
nlohmann::json convertParameterValue(std::string_view text, std::string_view parameterName,
                                     std::string_view functionName, const ToolList& tools);

// The JSON type names a schema admits, from "type", "enum" and the
// "anyOf"/"oneOf"/"allOf" alternatives; just "string" when it names none.
std::vector<std::string> extractTypesFromSchema(const std::optional<nlohmann::json>& schema);

// `text` without spaces and tabs at either end, and without one pair of
// enclosing double or single quotes.
std::string extractName(std::string_view text);

// The declared function names of a tools list (the "name" string inside each
// tool description's "function" map); nothing when the list is absent.
std::optional<std::vector<std::string>> declaredToolNames(const ToolList& tools);

// The raw "parameters" value (of any kind) of the first tool description of
// that function: named inside its "function" map when it has one, else at
// its top level. Nothing when no tool description matches or the first match
// has no "parameters".
const nlohmann::json* rawParametersSchema(std::string_view functionName, const ToolList& tools);

// Parses JSON text without throwing; nothing for malformed text, ill-formed
// UTF-8 or nesting deeper than the JSON reader allows.
std::optional<nlohmann::json> parseJSONText(std::string_view text);

}  // namespace zizezuderar
