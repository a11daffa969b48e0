// The filters, tests, methods and global functions chat templates use.
#pragma once

#include "tokenizers/chat/Environment.h"
#include "tokenizers/chat/Value.h"

#include <optional>
#include <string>

namespace tokenizers::chat {

// `operand | name(arguments)`. Throws TokenizerError for an unknown filter or
// unsuitable operand.
Value applyFilter(const std::string& name, const Value& operand, const Arguments& arguments);

// `operand is name(arguments)`. Throws TokenizerError for an unknown test.
bool applyTest(const std::string& name, const Value& operand, const Arguments& arguments);

// A method of a text or dict bound to `object` (`text.strip`, `dict.items`,
// ...), or nothing.
std::optional<Value> boundMethod(const Value& object, const std::string& name);

// Puts range, namespace, dict, raise_exception and strftime_now into `scope`.
// Every namespace the template makes is also added to `namespaces`: a
// template can make one hold itself, and the rendering breaks such cycles
// when it ends.
void installGlobals(Scope& scope, const std::shared_ptr<Value::List>& namespaces);

// Python's str.strip family: `chars` absent means white space.
std::string stripText(const std::string& text, const Value* chars, bool left, bool right);

}  // namespace tokenizers::chat
