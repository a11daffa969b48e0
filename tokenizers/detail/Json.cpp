#include "tokenizers/detail/Json.h"

#include "tokenizers/Error.h"

namespace tokenizers::detail {

TokenId tokenIdOf(const Json& value) {
  constexpr std::uint64_t largestId = 0xFFFF'FFFF;
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= largestId) return value.get<TokenId>();
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    const auto id = value.get<std::int64_t>();
    if (id >= 0 && static_cast<std::uint64_t>(id) <= largestId) return id;
  }
  throw TokenizerError("A token id is not a whole number from 0 to " + std::to_string(largestId) + ": " +
                       value.dump() + ".");
}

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
