// The JSON text of a value handed back to a model as a tool's result.
//
// `toolResult(value)` encodes any value the JSON codec can write, with every
// member name turned from lower camel case into snake case ("toolCallID"
// becomes "tool_call_id", "myURLProperty" "my_url_property"), compact and in
// the order the value writes its members. A value that cannot be encoded (a
// number JSON cannot hold) gives "{}". Pure; callable from any thread.
#pragma once

#include "platform/json/Json.h"

#include <string>
#include <string_view>

namespace zizezuderar {

// A member name in snake case: a word starts at an upper-case letter that
// follows a letter that is not upper case, and at the last upper-case letter
// of a run that a lower-case letter follows; words are lower-cased and
// joined by "_".
std::string snakeCaseKey(std::string_view key);

// Renames the members of every object of the tree with snakeCaseKey.
void convertKeysToSnakeCase(platform::json::detail::Node& node);

template <class T>
std::string toolResult(const T& value) {
  try {
    const platform::json::WriteOptions options;
    platform::json::detail::Node root;
    platform::json::Encoder(root, options).encode(value);
    convertKeysToSnakeCase(root);
    return platform::json::detail::write(root, options);
  } catch (const platform::json::EncodeError&) {
    return "{}";
  }
}

}  // namespace zizezuderar
