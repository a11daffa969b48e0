// The typed JSON value of the language-model layer, and the tools list.
//
// A tool call keeps its arguments as a map of JSONValues; the dialect parsers
// build them and the argument normaliser and schema validator read them.
// Unlike a plain JSON tree, integers and floating-point numbers are different
// cases: the integer 3 and the number 3.0 are not equal.
//
// A tool description is an untyped JSON object in the chat-completions
// function-tool form ({"type": "function", "function": {"name": ...,
// "description": ..., "parameters": {JSON Schema}}}); every operation that
// needs the declared tools takes a `ToolList`, absent when the caller gave
// none.
//
// Values are immutable once built and may be read from any number of threads.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ZIZEZUderar/Tokenizer.h"
#include "platform/json/CodecFwd.h"

namespace zizezuderar {

using ToolSpecification = nlohmann::json;
using ToolList = std::optional<std::vector<ToolSpecification>>;

class JSONValue {
 public:
  // The cases; their order is the position each case hashes first.
  enum class Kind { null, boolean, integer, number, string, array, object };
  using Array = std::vector<JSONValue>;
  using Object = std::map<std::string, JSONValue>;

  JSONValue() = default;
  static JSONValue null() { return JSONValue(); }
  static JSONValue boolean(bool value) { return JSONValue(Payload(std::in_place_index<1>, value)); }
  static JSONValue integer(std::int64_t value) { return JSONValue(Payload(std::in_place_index<2>, value)); }
  static JSONValue number(double value) { return JSONValue(Payload(std::in_place_index<3>, value)); }
  static JSONValue string(std::string value) { return JSONValue(Payload(std::in_place_index<4>, std::move(value))); }
  static JSONValue array(Array elements) {
    return JSONValue(Payload(std::in_place_index<5>, std::make_shared<const Array>(std::move(elements))));
  }
  static JSONValue object(Object members) {
    return JSONValue(Payload(std::in_place_index<6>, std::make_shared<const Object>(std::move(members))));
  }

  // An untyped value converted case by case: a boolean stays a boolean (never
  // the integer 1), a number that is exactly a signed 64-bit integer becomes
  // `integer` (so 3.0 becomes 3), any other number `number`. Never fails.
  static JSONValue from(const nlohmann::json& value);

  Kind kind() const noexcept { return static_cast<Kind>(payload_.index()); }
  bool isNull() const noexcept { return kind() == Kind::null; }
  // The payload of that case, or nothing.
  std::optional<bool> boolValue() const;
  std::optional<std::int64_t> intValue() const;
  std::optional<double> doubleValue() const;
  const std::string* stringValue() const;
  const Array* arrayValue() const;
  const Object* objectValue() const;

  // The untyped value handed on to JSON writers and parsers (null stays the
  // JSON null).
  nlohmann::json sendableValue() const;
  // The same tree for the platform JSON writer.
  nlohmann::json anyValue() const { return sendableValue(); }
  // The value as the chat template sees it; null is the template's none.
  TemplateValue templateValue() const;
  // A JSON-Schema sketch of the value ("type", and "items" or "properties").
  nlohmann::json asSchema() const;

  // Compact JSON text of the value, as plain JSON of its case.
  std::string jsonText() const { return sendableValue().dump(); }

  // Plain JSON of the case; decoding takes a number the decoder reads as a
  // signed 64-bit integer as `integer`, any other number as `number`.
  void encode(platform::json::Encoder& out) const;
  static JSONValue decode(const platform::json::Decoder& in);

  // Same case and equal payloads; 0.0 equals -0.0.
  bool operator==(const JSONValue& other) const;
  std::size_t hash() const noexcept;

 private:
  // Containers share their immutable children, so copies are cheap.
  using Payload = std::variant<std::monostate, bool, std::int64_t, double, std::string, std::shared_ptr<const Array>,
                               std::shared_ptr<const Object>>;
  explicit JSONValue(Payload payload) : payload_(std::move(payload)) {}
  Payload payload_;
};

using JSONObject = JSONValue::Object;

// A hash of an object's members that does not depend on their order.
std::size_t hashMembers(const JSONObject& members) noexcept;

}  // namespace zizezuderar

template <>
struct std::hash<zizezuderar::JSONValue> {
  std::size_t operator()(const zizezuderar::JSONValue& value) const noexcept { return value.hash(); }
};
