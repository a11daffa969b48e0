// Reads a Python literal — strings in either quote style (with r/u
// prefixes, triple quotes, escapes and adjacent-literal concatenation),
// True/False/None (and true/false/null), integers with digit separators,
// finite floats, lists, tuples and dictionaries with string keys — or a bare
// comma-separated sequence of them, into an untyped JSON value tree.
//
// Strict and total: the whole text must be one literal (or one bare
// sequence) with optional whitespace around it, or the result is nothing.
// Nesting is bounded at 32 levels. A pure function.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace zizezuderar::PythonLiteralParser {

std::optional<nlohmann::json> parse(std::string_view text);

}  // namespace zizezuderar::PythonLiteralParser
