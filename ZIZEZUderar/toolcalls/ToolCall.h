// A tool call a model asked for, once recognised: the function's name, its
// named arguments as JSON values and an optional call identifier. Every
// dialect parser produces these; the generation engine streams them.
//
// Nothing is checked when a call is built (an empty name or identifier is
// representable); producers decide whether a call is acceptable before they
// emit it. Immutable values, freely copied between threads.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>

#include "ZIZEZUderar/toolcalls/JSONValue.h"
#include "platform/json/CodecFwd.h"

namespace zizezuderar {

struct ToolCall {
  struct Function {
    std::string name;
    JSONObject arguments;

    Function() = default;
    Function(std::string name, JSONObject arguments) : name(std::move(name)), arguments(std::move(arguments)) {}
    // Arguments read into an untyped object, each member converted with
    // JSONValue::from. REQUIRES: `arguments` is an object.
    static Function fromUntyped(std::string name, const nlohmann::json& arguments);

    // The arguments as the chat template sees them.
    TemplateValue argumentsObject() const;

    bool operator==(const Function&) const = default;

    // {"name": ..., "arguments": {...}}; decoding requires a string name and
    // an object of arguments (JSON text in "arguments" does not decode).
    void encode(platform::json::Encoder& out) const;
    static Function decode(const platform::json::Decoder& in);
  };

  Function function;
  std::optional<std::string> id;

  bool operator==(const ToolCall&) const = default;
  std::size_t hash() const noexcept;

  // {"function": {...}, "id": ...}; "id" only when present, and a missing or
  // null "id" reads as none.
  void encode(platform::json::Encoder& out) const;
  static ToolCall decode(const platform::json::Decoder& in);
};

}  // namespace zizezuderar

template <>
struct std::hash<zizezuderar::ToolCall> {
  std::size_t operator()(const zizezuderar::ToolCall& call) const noexcept { return call.hash(); }
};
