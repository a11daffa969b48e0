// Parsers of dialects that write each argument as its own XML-like element,
// with plain-text values typed by the tool's parameter schema:
//
//   MiniCPM5ToolCallParser  `minicpm5`: <function name="NAME">
//                           <param name="K">V</param>... </function>, values
//                           optionally wrapped in <![CDATA[ ... ]]>
//   MiniMaxM2ToolCallParser `minimax_m2`: <minimax:tool_call>
//                           <invoke name="NAME"><parameter name="K">V
//                           </parameter>...</invoke></minimax:tool_call>
//
// No call identifiers. Immutable values.
#pragma once

#include "ZIZEZUderar/toolcalls/ToolCallParser.h"

namespace zizezuderar {

class MiniCPM5ToolCallParser final : public ToolCallParser {
 public:
  std::optional<std::string> startTag() const override { return "<function name=\""; }
  std::optional<std::string> endTag() const override { return "</function>"; }
  // The content must begin with the start tag itself.
  std::optional<ToolCall> parse(std::string_view content, const ToolList& tools) const override;
  // Each piece cut at the start tag is read with the tag given back, so
  // complete calls buffered at the end of the stream are read.
  std::vector<ToolCall> parseEOS(std::string_view text, const ToolList& tools) const override;
};

class MiniMaxM2ToolCallParser final : public ToolCallParser {
 public:
  std::optional<std::string> startTag() const override { return "<minimax:tool_call>"; }
  std::optional<std::string> endTag() const override { return "</minimax:tool_call>"; }
  // The first invocation of the text.
  std::optional<ToolCall> parse(std::string_view content, const ToolList& tools) const override;
};

}  // namespace zizezuderar
