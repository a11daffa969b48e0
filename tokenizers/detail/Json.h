// Small readers for the optional members of tokenizer files.
#pragma once

#include "tokenizers/Error.h"

#include <nlohmann/json.hpp>

#include <string>

namespace tokenizers::detail {

using Json = nlohmann::json;

inline const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

template <class T>
T valueOr(const Json& object, const char* key, T fallback) {
  const Json* found = member(object, key);
  return found ? found->get<T>() : fallback;
}

// Runs `build`, turning the JSON library's errors (a missing member, a value
// of the wrong type) into TokenizerError.
template <class Build>
auto readingJson(Build&& build) {
  try {
    return build();
  } catch (const Json::exception& error) {
    throw TokenizerError(std::string("Malformed tokenizer description: ") + error.what());
  }
}

// The component's "type", or a TokenizerError naming `kind`.
std::string typeOf(const Json& component, const char* kind);

// The text of a pattern given as {"String": s} or {"Regex": r}; `isRegex`
// tells which.
std::string patternOf(const Json& pattern, bool& isRegex);

}  // namespace tokenizers::detail
