#include "ZIZEZUderar/toolcalls/MarkerToolCallParsers.h"

#include "ZIZEZUderar/toolcalls/NamedJSONCallScanner.h"
#include "ZIZEZUderar/toolcalls/ToolValueHelpers.h"
#include "platform/unicode/CharacterCategory.h"

namespace zizezuderar {

namespace {

using platform::unicode::trimWhitespace;

std::string removingAll(std::string text, std::string_view part) {
  for (std::size_t found = text.find(part); found != std::string::npos; found = text.find(part, found)) {
    text.erase(found, part.size());
  }
  return text;
}

std::optional<ToolCall> parseNamedJSON(std::string_view text, const ToolList& tools) {
  const auto split = NamedJSONCallScanner::split(text);
  if (!split || !isDeclaredTool(split->name, tools)) return std::nullopt;
  const auto arguments = parseJSONText(split->arguments);
  if (!arguments || !arguments->is_object()) return std::nullopt;
  return ToolCall{ToolCall::Function::fromUntyped(std::string(split->name), *arguments), std::nullopt};
}

}  // namespace

std::optional<ToolCall> GLM4ToolCallParser::parse(std::string_view content, const ToolList& tools) const {
  constexpr std::string_view start = "<tool_call>", end = "</tool_call>";
  std::string_view text = trimWhitespace(content);
  if (text.starts_with(start)) text = trimWhitespace(text.substr(start.size()));
  if (text.ends_with(end)) text = trimWhitespace(text.substr(0, text.size() - end.size()));
  const std::size_t firstKey = text.find("<arg_key>");
  if (firstKey == std::string_view::npos) return parseNamedJSON(text, tools);
  const std::string name(trimWhitespace(text.substr(0, firstKey)));
  if (name.empty()) return std::nullopt;

  nlohmann::json arguments = nlohmann::json::object();
  std::size_t at = 0;
  while (true) {
    const std::size_t keyOpen = text.find("<arg_key>", at);
    const std::size_t keyClose = keyOpen == std::string_view::npos ? keyOpen : text.find("</arg_key>", keyOpen + 9);
    const std::size_t valueOpen =
        keyClose == std::string_view::npos ? keyClose : text.find("<arg_value>", keyClose + 10);
    const std::size_t valueClose =
        valueOpen == std::string_view::npos ? valueOpen : text.find("</arg_value>", valueOpen + 11);
    if (valueClose == std::string_view::npos) break;
    const std::string key(trimWhitespace(text.substr(keyOpen + 9, keyClose - keyOpen - 9)));
    const std::string_view valueText = trimWhitespace(text.substr(valueOpen + 11, valueClose - valueOpen - 11));
    std::optional<nlohmann::json> typed;
    if (getParameterType(name, key, tools) != "string") {
      // Only an object or an array is read as JSON.
      if (auto parsed = parseJSONText(valueText); parsed && (parsed->is_object() || parsed->is_array())) {
        typed = std::move(parsed);
      }
    }
    arguments[key] = typed ? std::move(*typed) : nlohmann::json(std::string(valueText));
    at = valueClose + 12;
  }
  return ToolCall{ToolCall::Function::fromUntyped(name, arguments), std::nullopt};
}

std::optional<ToolCall> KimiK2ToolCallParser::parse(std::string_view content, const ToolList&) const {
  std::string cleaned(content);
  for (std::string_view marker : {"<|tool_calls_section_begin|>", "<|tool_calls_section_end|>",
                                  "<|tool_call_begin|>", "<|tool_call_end|>"}) {
    cleaned = removingAll(std::move(cleaned), marker);
  }
  const std::string_view text = trimWhitespace(cleaned);
  constexpr std::string_view argumentBegin = "<|tool_call_argument_begin|>";
  const std::size_t argumentsAt = text.find(argumentBegin);
  if (argumentsAt == std::string_view::npos) return std::nullopt;
  const std::string_view header = trimWhitespace(text.substr(0, argumentsAt));
  const std::size_t colon = header.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view reference = trimWhitespace(header.substr(0, colon));
  if (reference.starts_with("functions.")) {
    reference.remove_prefix(10);
  } else if (const std::size_t dot = reference.find('.'); dot != std::string_view::npos) {
    reference.remove_prefix(dot + 1);
  }
  if (reference.empty()) return std::nullopt;
  const auto arguments = parseJSONText(trimWhitespace(text.substr(argumentsAt + argumentBegin.size())));
  if (!arguments || !arguments->is_object()) return std::nullopt;
  return ToolCall{ToolCall::Function::fromUntyped(std::string(reference), *arguments), std::nullopt};
}

}  // namespace zizezuderar
