#include "ZIZEZUderar/toolcalls/XMLFunctionParsers.h"

#include "ZIZEZUderar/toolcalls/ToolCallFrameScanner.h"
#include "ZIZEZUderar/toolcalls/ToolValueHelpers.h"

namespace zizezuderar {

namespace {

constexpr std::string_view functionStart = "<function=";

}  // namespace

std::optional<ToolCall> XMLFunctionParser::parse(std::string_view content, const ToolList& tools) const {
  const auto payload = QwenXMLPayloadScanner::framedPayload(content, startTag_, endTag_);
  if (!payload || !payload->starts_with(functionStart)) return std::nullopt;
  return QwenXMLPayloadScanner::parseCanonical(*payload, tools, false);
}

std::optional<ToolCall> Qwen35ToolCallParser::parse(std::string_view content, const ToolList& tools) const {
  const auto payload = QwenXMLPayloadScanner::framedPayload(content, startTag_, endTag_);
  if (!payload) return std::nullopt;
  std::optional<ToolCall> call;
  if (payload->starts_with(functionStart)) {
    call = QwenXMLPayloadScanner::parseCanonical(*payload, tools, false);
  } else if (payload->starts_with('{')) {
    call = jsonParser_.parsePayload(*payload);
  }
  if (!call || !isDeclaredTool(call->function.name, tools)) return std::nullopt;
  return call;
}

}  // namespace zizezuderar
