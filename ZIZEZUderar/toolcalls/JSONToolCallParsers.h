// Parsers of the dialects that carry a call's arguments as one JSON object:
//
//   JSONToolCallParser     "<tool_call>" {"name": ..., "arguments": {...}}
//                          "</tool_call>" (`json`, and `gpt_oss` as text)
//   MistralToolCallParser  "[TOOL_CALLS]" name ["[CALL_ID]" id] "[ARGS]" {...}
//   Llama3ToolCallParser   {"name": ..., "parameters": {...}}, optionally
//                          after "<|python_tag|>"; else Python call syntax
//
// None checks the function name against the tools list or types argument
// values. Immutable values, shared freely.
#pragma once

#include "ZIZEZUderar/toolcalls/JSONLeadingObjectScanner.h"
#include "ZIZEZUderar/toolcalls/ToolCallParser.h"

namespace zizezuderar {

class JSONToolCallParser final : public ToolCallParser {
 public:
  JSONToolCallParser(std::string startTag, std::string endTag, bool supportsBareJSON)
      : startTag_(std::move(startTag)), endTag_(std::move(endTag)), supportsBareJSON_(supportsBareJSON) {}

  std::optional<std::string> startTag() const override { return startTag_; }
  std::optional<std::string> endTag() const override { return endTag_; }
  bool supportsBareJSON() const override { return supportsBareJSON_; }
  std::optional<ToolCall> parse(std::string_view content, const ToolList& tools) const override;

  // One JSON call object: {"name", "arguments"} with the arguments as an
  // object or as JSON text of one, or the chat-completions form with a
  // "function" member (a top-level "id" wins over the inner one). A payload
  // opened with one brace too many ("{{...}}") is read without it.
  std::optional<ToolCall> parsePayload(std::string_view payload) const;

 private:
  std::string startTag_;
  std::string endTag_;
  bool supportsBareJSON_;
  JSONLeadingObjectScanner jsonObjectScanner_{'{'};
};

class MistralToolCallParser final : public ToolCallParser {
 public:
  std::optional<std::string> startTag() const override { return "[TOOL_CALLS]"; }
  std::optional<std::string> endTag() const override { return std::nullopt; }
  std::optional<ToolCall> parse(std::string_view content, const ToolList& tools) const override;
};

class Llama3ToolCallParser final : public ToolCallParser {
 public:
  std::optional<std::string> startTag() const override { return std::nullopt; }
  std::optional<std::string> endTag() const override { return std::nullopt; }
  bool supportsBareJSON() const override { return true; }
  std::optional<ToolCall> parse(std::string_view content, const ToolList& tools) const override;
  // A JSON array of function objects gives one call each, in order.
  std::vector<ToolCall> parseEOS(std::string_view text, const ToolList& tools) const override;
};

}  // namespace zizezuderar
