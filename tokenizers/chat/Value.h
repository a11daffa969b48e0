// The values a chat template computes with: undefined, none, Booleans,
// integers, floats, texts, lists, insertion-ordered dictionaries and callables
// (macros, bound methods, globals). Lists and dictionaries are shared by
// reference, as in the template language, so `namespace()` objects can be
// updated in place.
//
// A Value is not synchronised: one rendering owns its values.
#pragma once

#include "tokenizers/chat/Limits.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tokenizers::chat {

class Value;

// Positional and keyword arguments of a call.
struct Arguments {
  std::vector<Value> positional;
  std::vector<std::pair<std::string, Value>> keywords;

  // The argument at `index`, or the keyword `name`, or nothing.
  const Value* find(std::size_t index, std::string_view name) const;
};

using Function = std::function<Value(const Arguments&)>;

struct Undefined {};
struct None {};

class Value {
 public:
  using List = std::vector<Value>;
  // Insertion-ordered; keys are texts (other keys are stored as their text).
  struct Dict {
    std::vector<std::pair<std::string, Value>> entries;
    bool isNamespace = false;
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    void set(std::string key, Value value);
  };

  Value() : data_(Undefined{}) {}
  Value(None) : data_(None{}) {}
  Value(bool value) : data_(value) {}
  Value(std::int64_t value) : data_(value) {}
  Value(int value) : data_(static_cast<std::int64_t>(value)) {}
  Value(std::size_t value) : data_(static_cast<std::int64_t>(value)) {}
  Value(double value) : data_(value) {}
  // Texts and lists are held to the limits of the rendering (Limits.h).
  Value(std::string value) : data_((checkTextSize(value.size()), std::move(value))) {}
  Value(const char* value) : data_(std::string(value)) {}
  Value(List list) : data_((checkListSize(list.size()), std::make_shared<List>(std::move(list)))) {}
  Value(Dict dict) : data_(std::make_shared<Dict>(std::move(dict))) {}
  Value(Function function) : data_(std::make_shared<Function>(std::move(function))) {}

  // Throws TokenizerError for JSON nested more than 200 levels deep.
  static Value fromJson(const nlohmann::ordered_json& json);

  bool isUndefined() const { return std::holds_alternative<Undefined>(data_); }
  bool isNone() const { return std::holds_alternative<None>(data_); }
  bool isBool() const { return std::holds_alternative<bool>(data_); }
  bool isInteger() const { return std::holds_alternative<std::int64_t>(data_); }
  bool isFloat() const { return std::holds_alternative<double>(data_); }
  bool isNumber() const { return isInteger() || isFloat(); }
  bool isString() const { return std::holds_alternative<std::string>(data_); }
  bool isList() const { return std::holds_alternative<std::shared_ptr<List>>(data_); }
  bool isDict() const { return std::holds_alternative<std::shared_ptr<Dict>>(data_); }
  bool isCallable() const { return std::holds_alternative<std::shared_ptr<Function>>(data_); }

  // The value as the kind asked for; a value of another kind is a
  // TokenizerError naming both. asNumber takes Booleans, integers and floats.
  bool asBool() const { return held<bool>("boolean"); }
  std::int64_t asInteger() const { return held<std::int64_t>("integer"); }
  double asNumber() const {
    if (isInteger()) return static_cast<double>(asInteger());
    if (isBool()) return asBool();
    return held<double>("number");
  }
  const std::string& asString() const { return held<std::string>("string"); }
  List& asList() const { return *held<std::shared_ptr<List>>("list"); }
  Dict& asDict() const { return *held<std::shared_ptr<Dict>>("dict"); }
  const Function& asFunction() const { return *held<std::shared_ptr<Function>>("function"); }

  // The template language's truth: empty texts and containers, zero, none and
  // undefined are false.
  bool truthy() const;
  // The text `{{ value }}` prints: texts as they are, none and undefined as
  // nothing, lists and dicts in their JSON form.
  std::string toString() const;
  // JSON text: keys in insertion order, non-ASCII kept, Python's separators.
  std::string toJson(std::optional<int> indent) const;

  // The elements iterating over the value gives: a list's items, a dict's
  // keys, a text's characters. Throws for other values.
  List iterate() const;

  bool operator==(const Value& other) const;
  // Python's ordering for numbers, texts and lists; throws otherwise.
  bool operator<(const Value& other) const;

  const char* typeName() const;

 private:
  template <class T>
  const T& held(const char* wanted) const {
    if (const T* value = std::get_if<T>(&data_)) return *value;
    failKind(wanted);
  }
  [[noreturn]] void failKind(const char* wanted) const;
  static Value fromJson(const nlohmann::ordered_json& json, int depth);

  std::variant<Undefined, None, bool, std::int64_t, double, std::string, std::shared_ptr<List>, std::shared_ptr<Dict>,
               std::shared_ptr<Function>>
      data_;
};

}  // namespace tokenizers::chat
