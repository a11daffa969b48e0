// Parsers of dialects whose calls are framed by special marker strings:
//
//   GLM4ToolCallParser   `glm4`: "<tool_call>" name, then
//                        "<arg_key>"K"</arg_key><arg_value>"V"</arg_value>"
//                        pairs, "</tool_call>"; also a declared tool's name
//                        directly followed by a JSON object, with no marker
//   KimiK2ToolCallParser `kimi_k2`: "<|tool_call_begin|>"
//                        functions.NAME:INDEX "<|tool_call_argument_begin|>"
//                        {JSON object} inside a tool-calls section
//
// No call identifiers. Immutable values.
#pragma once

#include "ZIZEZUderar/toolcalls/ToolCallParser.h"

namespace zizezuderar {

class GLM4ToolCallParser final : public ToolCallParser {
 public:
  std::optional<std::string> startTag() const override { return "<tool_call>"; }
  std::optional<std::string> endTag() const override { return "</tool_call>"; }
  bool supportsMarkerlessNamedJSON() const override { return true; }
  std::optional<ToolCall> parse(std::string_view content, const ToolList& tools) const override;
};

class KimiK2ToolCallParser final : public ToolCallParser {
 public:
  std::optional<std::string> startTag() const override { return "<|tool_calls_section_begin|>"; }
  std::optional<std::string> endTag() const override { return "<|tool_calls_section_end|>"; }
  std::optional<ToolCall> parse(std::string_view content, const ToolList& tools) const override;
};

}  // namespace zizezuderar
