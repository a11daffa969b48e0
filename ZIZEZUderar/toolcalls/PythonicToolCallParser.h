// Reads tool calls written in Python call syntax: a list of calls in square
// brackets, each a function name with keyword arguments whose values are
// Python literals or JSON, such as [get_weather(city='Paris', days=3)]. The
// parser of the `lfm2` dialect, between "<|tool_call_start|>" and
// "<|tool_call_end|>"; without tags it also reads a bare comma-separated
// sequence of calls. Argument values are typed by the tool's schema where it
// declares one. An immutable value.
#pragma once

#include "ZIZEZUderar/toolcalls/ToolCallParser.h"

namespace zizezuderar {

class PythonicToolCallParser final : public ToolCallParser {
 public:
  PythonicToolCallParser(std::optional<std::string> startTag, std::optional<std::string> endTag)
      : startTag_(std::move(startTag)), endTag_(std::move(endTag)) {}

  std::optional<std::string> startTag() const override { return startTag_; }
  std::optional<std::string> endTag() const override { return endTag_; }
  // The first call of the content.
  std::optional<ToolCall> parse(std::string_view content, const ToolList& tools) const override;
  // The calls of every tagged list in the text, in order.
  std::vector<ToolCall> parseEOS(std::string_view text, const ToolList& tools) const override;

  // Every call of one stretch of text, in order.
  std::vector<ToolCall> parseMultiple(std::string_view content, const ToolList& tools) const;

 private:
  std::optional<std::string> startTag_;
  std::optional<std::string> endTag_;
};

}  // namespace zizezuderar
