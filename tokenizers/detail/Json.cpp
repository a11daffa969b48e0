#include "tokenizers/detail/Json.h"

#include "tokenizers/Error.h"

namespace tokenizers::detail {

std::string typeOf(const Json& component, const char* kind) {
  const Json* type = member(component, "type");
  if (type == nullptr || !type->is_string()) throw TokenizerError(std::string("A ") + kind + " has no type.");
  return type->get<std::string>();
}

TokenizerError unsupportedType(const char* kind, const std::string& type) {
  return TokenizerError(std::string("Unsupported ") + kind + " type `" + type + "`.");
}

std::string patternOf(const Json& pattern, bool& isRegex) {
  if (const Json* text = member(pattern, "String")) {
    isRegex = false;
    return text->get<std::string>();
  }
  if (const Json* regex = member(pattern, "Regex")) {
    isRegex = true;
    return regex->get<std::string>();
  }
  throw TokenizerError("A pattern is neither a String nor a Regex.");
}

}  // namespace tokenizers::detail
