// The parser of the `vovo` dialect: one invocation per block of namespaced
// XML-like elements,
//
//   <vovo:function_calls>
//   <vovo:invoke name="NAME"><vovo:parameter name="K">V</vovo:parameter>
//   </vovo:invoke>
//   </vovo:function_calls>
//
// Strict and schema-aware: only offered tools, only declared parameters when
// the tool's schema is closed ("additionalProperties": false), every
// required parameter present, each value typed by its parameter's schema and
// refused when it does not fit. Values are taken verbatim. An immutable
// value.
#pragma once

#include "ZIZEZUderar/toolcalls/ToolCallParser.h"

namespace zizezuderar {

class VOVOToolCallParser final : public ToolCallParser {
 public:
  std::optional<std::string> startTag() const override { return "<vovo:function_calls>"; }
  std::optional<std::string> endTag() const override { return "</vovo:function_calls>"; }
  std::optional<ToolCall> parse(std::string_view content, const ToolList& tools) const override;
  // The calls of every complete block; an unterminated block ends the reading.
  std::vector<ToolCall> parseEOS(std::string_view text, const ToolList& tools) const override;
};

}  // namespace zizezuderar
