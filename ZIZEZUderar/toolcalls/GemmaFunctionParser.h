// The parser of the `gemma` and `gemma4` dialects, which write a call as
// "call:" NAME "{" key:value, ... "}" with bare-word keys and string values
// wrapped in an escape marker instead of JSON quotes. Structured values
// (objects and lists) are written in the same loose style and read with
// BareKeyJSONParser, which turns JSON with bare object keys into JSON.
//
// Immutable values.
#pragma once

#include <nlohmann/json.hpp>

#include "ZIZEZUderar/toolcalls/StructuredTextScanner.h"
#include "ZIZEZUderar/toolcalls/ToolCallParser.h"

namespace zizezuderar {

class BareKeyJSONParser {
 public:
  // An object or array, with bare keys quoted when plain JSON fails;
  // nothing otherwise (a top-level scalar included).
  std::optional<nlohmann::json> parse(std::string_view text) const;

 private:
  std::optional<std::string> quotingBareKeys(std::string_view piece) const;
  std::optional<std::string_view> groupBody(std::string_view piece) const;

  StructuredTextScanner scanner_{{'"'}};
};

class GemmaFunctionParser final : public ToolCallParser {
 public:
  GemmaFunctionParser(std::string startTag, std::string endTag, std::string escapeMarker)
      : startTag_(std::move(startTag)),
        endTag_(std::move(endTag)),
        escapeMarker_(escapeMarker),
        scanner_({'"'}, std::move(escapeMarker)) {}

  std::optional<std::string> startTag() const override { return startTag_; }
  std::optional<std::string> endTag() const override { return endTag_; }
  std::optional<ToolCall> parse(std::string_view content, const ToolList& tools) const override;

 private:
  std::optional<nlohmann::json> parseStructured(std::string_view text) const;

  std::string startTag_;
  std::string endTag_;
  std::string escapeMarker_;
  StructuredTextScanner scanner_;
  BareKeyJSONParser structuredValues_;
};

}  // namespace zizezuderar
