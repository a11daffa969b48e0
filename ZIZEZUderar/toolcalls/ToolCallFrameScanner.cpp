#include "ZIZEZUderar/toolcalls/ToolCallFrameScanner.h"

#include "ZIZEZUderar/toolcalls/JSONLeadingObjectScanner.h"
#include "ZIZEZUderar/toolcalls/ToolValueHelpers.h"
#include "platform/unicode/CharacterCategory.h"

namespace zizezuderar {

namespace {

constexpr std::string_view functionStart = "<function=";
constexpr std::string_view functionEnd = "</function>";
constexpr std::string_view parameterStart = "<parameter=";
constexpr std::string_view parameterEnd = "</parameter>";
constexpr std::string_view frameStart = "<tool_call>";
constexpr std::string_view frameClose = "</tool_call>";

// Whether the rest of `text` from `at` is a proper beginning of `marker`
// (the text ends before the marker is complete).
bool isCutOffMarker(std::string_view text, std::size_t at, std::string_view marker) {
  const std::string_view rest = text.substr(at);
  return rest.size() < marker.size() && marker.starts_with(rest);
}

bool holdsWhitespace(std::string_view name) {
  for (const auto& codePoint : platform::unicode::codePoints(name)) {
    if (platform::unicode::isWhitespace(codePoint.value)) return true;
  }
  return false;
}

using Result = QwenXMLPayloadScanner::ScanResult;
Result needMore() { return Result{Result::Kind::needMore, {}, 0}; }
Result malformed(std::size_t consumed) { return Result{Result::Kind::malformed, {}, consumed}; }

}  // namespace

QwenXMLPayloadScanner::ScanResult QwenXMLPayloadScanner::scan(std::string_view text, bool allowMissingFunctionClose) {
  if (text.size() < functionStart.size()) return functionStart.starts_with(text) ? needMore() : malformed(0);
  if (!text.starts_with(functionStart)) return malformed(0);
  const std::size_t nameEnd = text.find('>', functionStart.size());
  if (nameEnd == std::string_view::npos) return needMore();
  Payload payload;
  payload.name = std::string(text.substr(functionStart.size(), nameEnd - functionStart.size()));
  if (payload.name.empty() || holdsWhitespace(payload.name)) return malformed(nameEnd + 1);

  std::size_t at = nameEnd + 1;
  while (true) {
    at = skipWhitespace(text, at);
    if (at == text.size()) {
      if (!allowMissingFunctionClose) return needMore();
      payload.end = text.size();
      return Result{Result::Kind::complete, std::move(payload), 0};
    }
    const std::string_view rest = text.substr(at);
    if (rest.starts_with(functionEnd)) {
      payload.end = at + functionEnd.size();
      return Result{Result::Kind::complete, std::move(payload), 0};
    }
    if (isCutOffMarker(text, at, functionEnd) || isCutOffMarker(text, at, parameterStart)) return needMore();
    if (!rest.starts_with(parameterStart)) return malformed(at);
    const std::size_t parameterNameStart = at + parameterStart.size();
    const std::size_t parameterNameEnd = text.find('>', parameterNameStart);
    if (parameterNameEnd == std::string_view::npos) return needMore();
    std::string name(text.substr(parameterNameStart, parameterNameEnd - parameterNameStart));
    if (name.empty() || holdsWhitespace(name)) return malformed(parameterNameEnd + 1);
    const std::size_t valueEnd = text.find(parameterEnd, parameterNameEnd + 1);
    if (valueEnd == std::string_view::npos) return needMore();
    payload.parameters.emplace_back(std::move(name),
                                    std::string(text.substr(parameterNameEnd + 1, valueEnd - parameterNameEnd - 1)));
    at = valueEnd + parameterEnd.size();
  }
}

ToolCall QwenXMLPayloadScanner::Payload::toolCall(const ToolList& tools) const {
  nlohmann::json arguments = nlohmann::json::object();
  for (const auto& [parameter, raw] : parameters) {
    std::string_view text = raw;
    if (text.starts_with('\n')) text.remove_prefix(1);
    if (text.ends_with('\n')) text.remove_suffix(1);
    arguments[parameter] = convertParameterValue(text, parameter, name, tools);
  }
  return ToolCall{ToolCall::Function::fromUntyped(name, arguments), std::nullopt};
}

std::optional<ToolCall> QwenXMLPayloadScanner::parseCanonical(std::string_view text, const ToolList& tools,
                                                              bool allowMissingFunctionClose) {
  const ScanResult result = scan(text, allowMissingFunctionClose);
  if (result.kind != ScanResult::Kind::complete) return std::nullopt;
  if (skipWhitespace(text, result.payload.end) != text.size()) return std::nullopt;
  return result.payload.toolCall(tools);
}

std::optional<std::string> QwenXMLPayloadScanner::framedPayload(std::string_view text,
                                                                const std::optional<std::string>& startTag,
                                                                const std::optional<std::string>& endTag) {
  using platform::unicode::trimWhitespace;
  text = trimWhitespace(text);
  if (startTag && text.starts_with(*startTag)) text = trimWhitespace(text.substr(startTag->size()));
  if (endTag) {
    if (text.ends_with(*endTag)) return std::string(trimWhitespace(text.substr(0, text.size() - endTag->size())));
    if (text.find(*endTag) != std::string_view::npos) return std::nullopt;
  }
  return std::string(text);
}

std::optional<std::size_t> ToolCallFrameScanner::frameEnd(std::string_view buffer) {
  if (!buffer.starts_with(frameStart)) return std::nullopt;
  const std::size_t bodyStart = skipWhitespace(buffer, frameStart.size());
  if (bodyStart == buffer.size()) return std::nullopt;

  // The frame must close right after a structured body (whitespace apart).
  const auto closeAfter = [buffer](std::size_t bodyEnd) -> std::optional<std::size_t> {
    const std::size_t at = skipWhitespace(buffer, bodyEnd);
    if (buffer.substr(at).starts_with(frameClose)) return at + frameClose.size();
    return std::nullopt;
  };

  if (buffer[bodyStart] == '{') {
    const auto split = JSONLeadingObjectScanner('{').splitLeadingObject(buffer.substr(bodyStart));
    if (!split) return std::nullopt;
    return closeAfter(bodyStart + split->object.size());
  }
  const std::string_view body = buffer.substr(bodyStart);
  if (body.starts_with(functionStart)) {
    const auto result = QwenXMLPayloadScanner::scan(body, false);
    if (result.kind != QwenXMLPayloadScanner::ScanResult::Kind::complete) return std::nullopt;
    return closeAfter(bodyStart + result.payload.end);
  }
  if (functionStart.starts_with(body)) return std::nullopt;
  const std::size_t close = buffer.find(frameClose, frameStart.size());
  if (close == std::string_view::npos) return std::nullopt;
  return close + frameClose.size();
}

bool ToolCallFrameScanner::markerMayHaveArrived(std::string_view marker, std::string_view buffer,
                                                std::size_t appendedByteCount) {
  const std::size_t window = appendedByteCount + marker.size() - (marker.empty() ? 0 : 1);
  const std::string_view searched = window < buffer.size() ? buffer.substr(buffer.size() - window) : buffer;
  return searched.find(marker) != std::string_view::npos;
}

}  // namespace zizezuderar
