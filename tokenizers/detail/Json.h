// Small readers for the optional members of tokenizer files.
#pragma once

#include "tokenizers/Error.h"
#include "tokenizers/Fragment.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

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

// A token id written in a tokenizer file: a whole number from 0 to
// 4294967295, or a TokenizerError (a fraction, 1e300 or text is no id).
TokenId tokenIdOf(const Json& value);

// The component's "type", or a TokenizerError naming `kind`.
std::string typeOf(const Json& component, const char* kind);

// The error for a component whose type this library does not build:
// "Unsupported <kind> type `<type>`.".
TokenizerError unsupportedType(const char* kind, const std::string& type);

// The steps of a "Sequence" component: `make` applied to each element of the
// array member `key`, in order.
template <class Make>
auto sequenceSteps(const Json& description, const char* key, Make make) {
  std::vector<decltype(make(description))> steps;
  for (const auto& step : description.at(key)) steps.push_back(make(step));
  return steps;
}

// The text of a pattern given as {"String": s} or {"Regex": r}; `isRegex`
// tells which.
std::string patternOf(const Json& pattern, bool& isRegex);

}  // namespace tokenizers::detail
