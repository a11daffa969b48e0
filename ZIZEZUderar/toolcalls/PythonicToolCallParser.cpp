#include "ZIZEZUderar/toolcalls/PythonicToolCallParser.h"

#include "ZIZEZUderar/toolcalls/PythonLiteralParser.h"
#include "ZIZEZUderar/toolcalls/StructuredTextScanner.h"
#include "ZIZEZUderar/toolcalls/ToolValueHelpers.h"
#include "platform/unicode/CaseMapping.h"
#include "platform/unicode/CharacterCategory.h"

namespace zizezuderar {

namespace {

using platform::unicode::trimWhitespace;

const StructuredTextScanner& scanner() {
  static const StructuredTextScanner shared({'\'', '"'});
  return shared;
}

// The longest run of letters, digits and underscores ending at `end`.
std::string_view trailingName(std::string_view text) {
  const auto codePoints = platform::unicode::codePoints(text);
  std::size_t length = 0;
  for (auto it = codePoints.rbegin(); it != codePoints.rend(); ++it) {
    if (it->value != '_' && !platform::unicode::isAlphanumeric(it->value)) break;
    length += it->bytes.size();
  }
  return text.substr(text.size() - length);
}

nlohmann::json argumentValue(std::string_view valueText, const std::string& key, const std::string& function,
                             const ToolList& tools) {
  if (valueText.starts_with('{') || valueText.starts_with('[')) {
    if (auto json = parseJSONText(valueText)) return *json;
    if (auto literal = PythonLiteralParser::parse(valueText)) return *literal;
    return std::string(valueText);
  }
  const std::optional<nlohmann::json> literal = PythonLiteralParser::parse(valueText);
  if (literal && literal->is_string()) {
    return convertParameterValue(literal->get_ref<const std::string&>(), key, function, tools);
  }
  if (valueText.starts_with('\'') || valueText.starts_with('"')) {
    return convertParameterValue(valueText, key, function, tools);
  }
  if (!getParameterType(function, key, tools)) return literal ? *literal : nlohmann::json(std::string(valueText));
  return convertParameterValue(valueText, key, function, tools);
}

nlohmann::json readArguments(std::string_view text, const std::string& function, const ToolList& tools) {
  nlohmann::json arguments = nlohmann::json::object();
  for (std::string_view part : scanner().splitTopLevel(text, ',')) {
    const auto equals = scanner().firstTopLevelIndex('=', part);
    if (!equals) continue;
    const std::string key(trimWhitespace(part.substr(0, *equals)));
    if (key.empty()) continue;
    arguments[key] = argumentValue(trimWhitespace(part.substr(*equals + 1)), key, function, tools);
  }
  if (arguments.size() == 1) {
    const auto only = arguments.begin();
    const std::string& key = only.key();
    const nlohmann::json& value = only.value();
    const std::string lowered = platform::unicode::lowercased(key);
    const bool wrapper = lowered == "properties" || lowered == "parameters" || lowered == "arguments" ||
                         lowered == "args" || lowered == "kwargs";
    if (wrapper && value.is_object() && !getParameterType(function, key, tools)) return nlohmann::json(value);
  }
  return arguments;
}

}  // namespace

std::vector<ToolCall> PythonicToolCallParser::parseMultiple(std::string_view content, const ToolList& tools) const {
  if (startTag_) {
    if (const std::size_t at = content.find(*startTag_); at != std::string_view::npos) {
      content = content.substr(at + startTag_->size());
    }
  }
  if (endTag_) {
    if (const std::size_t at = content.find(*endTag_); at != std::string_view::npos) content = content.substr(0, at);
  }
  std::string_view text = trimWhitespace(content);
  if (text.starts_with('[')) {
    const auto close = scanner().endOfGroup(text, 0);
    if (!close) return {};
    text = text.substr(1, *close - 1);
  }
  std::vector<ToolCall> calls;
  for (std::string_view body : scanner().splitTopLevel(text, ',')) {
    body = trimWhitespace(body);
    const auto open = scanner().firstTopLevelIndex('(', body);
    if (!open) continue;
    const auto close = scanner().endOfGroup(body, *open);
    const std::string name(trailingName(body.substr(0, *open)));
    if (!close || name.empty()) continue;
    nlohmann::json arguments = readArguments(body.substr(*open + 1, *close - *open - 1), name, tools);
    calls.push_back(ToolCall{ToolCall::Function::fromUntyped(name, arguments), std::nullopt});
  }
  return calls;
}

std::optional<ToolCall> PythonicToolCallParser::parse(std::string_view content, const ToolList& tools) const {
  std::vector<ToolCall> calls = parseMultiple(content, tools);
  if (calls.empty()) return std::nullopt;
  return std::move(calls.front());
}

std::vector<ToolCall> PythonicToolCallParser::parseEOS(std::string_view text, const ToolList& tools) const {
  if (!startTag_) return parseMultiple(text, tools);
  std::vector<ToolCall> calls;
  std::size_t pieceStart = 0;
  while (pieceStart <= text.size()) {
    const std::size_t found = text.find(*startTag_, pieceStart);
    const std::size_t pieceEnd = found == std::string_view::npos ? text.size() : found;
    if (pieceEnd > pieceStart) {
      for (ToolCall& call : parseMultiple(text.substr(pieceStart, pieceEnd - pieceStart), tools)) {
        calls.push_back(std::move(call));
      }
    }
    if (found == std::string_view::npos) break;
    pieceStart = found + startTag_->size();
  }
  return calls;
}

}  // namespace zizezuderar
