// Parsers of the dialects that frame each call in "<tool_call>" and
// "</tool_call>" and write it as an XML-like function payload
// (<function=NAME><parameter=P>VALUE</parameter></function>):
//
//   XMLFunctionParser     `xml_function`: the function payload only; the
//                         call is returned whatever its name
//   Qwen35ToolCallParser  `qwen3_5`: the function payload or a JSON call
//                         object; only calls of declared tools
//
// Argument values are typed by the tool's schema. Immutable values.
#pragma once

#include "ZIZEZUderar/toolcalls/JSONToolCallParsers.h"
#include "ZIZEZUderar/toolcalls/ToolCallParser.h"

namespace zizezuderar {

class XMLFunctionParser final : public ToolCallParser {
 public:
  XMLFunctionParser(std::string startTag, std::string endTag)
      : startTag_(std::move(startTag)), endTag_(std::move(endTag)) {}

  std::optional<std::string> startTag() const override { return startTag_; }
  std::optional<std::string> endTag() const override { return endTag_; }
  std::optional<ToolCall> parse(std::string_view content, const ToolList& tools) const override;

 private:
  std::string startTag_;
  std::string endTag_;
};

class Qwen35ToolCallParser final : public ToolCallParser {
 public:
  Qwen35ToolCallParser(std::string startTag, std::string endTag)
      : startTag_(startTag), endTag_(endTag), jsonParser_(std::move(startTag), std::move(endTag), false) {}

  std::optional<std::string> startTag() const override { return startTag_; }
  std::optional<std::string> endTag() const override { return endTag_; }
  std::optional<ToolCall> parse(std::string_view content, const ToolList& tools) const override;

 private:
  std::string startTag_;
  std::string endTag_;
  JSONToolCallParser jsonParser_;
};

}  // namespace zizezuderar
