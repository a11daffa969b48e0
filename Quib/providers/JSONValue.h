// One JSON document of any shape, held where a wire record's member has no
// fixed shape: a tool's parameter schema, a tool call's input, a schema built
// in code.
//
// The value is a tagged union (string, number, bool, object, array, null).
// Every number is a double; object members keep no order. A value is
// immutable once built and shares its children, so copies are cheap and any
// number of threads may read one value at once.
//
// Reading takes each value by its JSON token type: a JSON string stays a
// string even under a reader that takes "NaN" for a number. Writing goes
// through the tree's JSON codec and fails only where the writer refuses a
// value (a number that is not finite).
#pragma once

#include "platform/json/CodecFwd.h"

#include <concepts>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quib {

class JSONValue {
 public:
  using Object = std::map<std::string, JSONValue>;
  using Array = std::vector<JSONValue>;

  // null
  JSONValue() = default;
  JSONValue(std::nullptr_t) {}
  JSONValue(bool value) : value_(value) {}
  template <std::integral Integer>
    requires(!std::same_as<Integer, bool>)
  JSONValue(Integer value) : value_(static_cast<double>(value)) {}
  JSONValue(double value) : value_(value) {}
  JSONValue(const char* text) : value_(std::string(text)) {}
  JSONValue(std::string text) : value_(std::move(text)) {}

  // An object of `members` (keys distinct) and an array of `elements`, so
  // that a schema reads as a literal tree:
  //   JSONValue::object({{"type", "object"}, {"required", JSONValue::array({})}})
  static JSONValue object(Object members);
  static JSONValue array(Array elements);

  // Compact JSON text: no white space, "/" written "\/", numbers in their
  // shortest form (5, 0.5). "{}" when the value cannot be written (a number
  // that is not finite anywhere in it). Never fails.
  std::string jsonString() const noexcept;

  void encode(platform::json::Encoder& out) const;
  static JSONValue decode(const platform::json::Decoder& in);

 private:
  std::variant<std::monostate, std::string, double, bool, std::shared_ptr<const Object>, std::shared_ptr<const Array>>
      value_;
};

}  // namespace quib
