// Repairs tool arguments that a model wrote with the wrong JSON type against
// the tool's declared parameter schema: a number or boolean written as a
// string, a list or object serialised into a string, a null spelled as a
// word. It only ever turns a string into another JSON type, or descends into
// arrays and objects to do so; it never drops or adds keys and never changes
// a value whose target type is ambiguous or unknown (a "$ref", "not" or
// "if" in the schema, an unknown type name, nesting deeper than 31).
//
// Pure functions; nothing fails: what cannot be normalised is returned as it
// was.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>

#include "ZIZEZUderar/toolcalls/JSONValue.h"
#include "ZIZEZUderar/toolcalls/ToolCall.h"

namespace zizezuderar::ToolArgumentNormalization {

// The call with each argument normalised against its property schema in the
// tool's "parameters"; unchanged without tools, schema or arguments.
ToolCall normalize(const ToolCall& call, const ToolList& tools);

// One value against an optional schema at a nesting depth (0 for an
// argument itself).
JSONValue normalize(const JSONValue& value, const nlohmann::json* schema, int depth);

}  // namespace zizezuderar::ToolArgumentNormalization
