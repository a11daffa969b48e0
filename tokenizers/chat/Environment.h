// Variable scopes of one rendering: the globals at the bottom, a new scope
// for every loop body and macro call. Assignments go to the innermost scope,
// so a `set` inside a loop does not leak out (that is what namespace() is for).
#pragma once

#include "tokenizers/chat/Value.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace tokenizers::chat {

class Scope {
 public:
  explicit Scope(std::shared_ptr<Scope> parent = nullptr) : parent_(std::move(parent)) {}

  // The variable's value, or undefined.
  Value lookup(const std::string& name) const {
    for (const Scope* scope = this; scope != nullptr; scope = scope->parent_.get()) {
      auto found = scope->variables_.find(name);
      if (found != scope->variables_.end()) return found->second;
    }
    return Value();
  }

  void set(const std::string& name, Value value) { variables_.insert_or_assign(name, std::move(value)); }

 private:
  std::shared_ptr<Scope> parent_;
  std::unordered_map<std::string, Value> variables_;
};

}  // namespace tokenizers::chat
