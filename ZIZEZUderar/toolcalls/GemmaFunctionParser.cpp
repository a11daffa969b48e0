#include "ZIZEZUderar/toolcalls/GemmaFunctionParser.h"

#include "ZIZEZUderar/toolcalls/ToolValueHelpers.h"
#include "platform/unicode/CaseMapping.h"
#include "platform/unicode/CharacterCategory.h"

#include <cstdio>

namespace zizezuderar {

namespace {

using platform::unicode::trimWhitespace;
constexpr std::size_t npos = std::string_view::npos;

std::string_view unmarked(std::string_view text, std::string_view marker) {
  if (text.size() >= 2 * marker.size() && text.starts_with(marker) && text.ends_with(marker)) {
    return text.substr(marker.size(), text.size() - 2 * marker.size());
  }
  return text;
}

bool isStructured(const std::string& type) {
  const std::string lowered = platform::unicode::lowercased(type);
  return lowered == "object" || lowered == "array" || lowered.starts_with("dict") || lowered.starts_with("list");
}

std::string jsonStringLiteral(std::string_view text) {
  std::string literal = "\"";
  for (const char c : text) {
    switch (c) {
      case '\b': literal += "\\b"; break;
      case '\t': literal += "\\t"; break;
      case '\n': literal += "\\n"; break;
      case '\f': literal += "\\f"; break;
      case '\r': literal += "\\r"; break;
      case '"': literal += "\\\""; break;
      case '\\': literal += "\\\\"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned char>(c));
          literal += escape;
        } else {
          literal += c;
        }
    }
  }
  return literal + "\"";
}

// Alphanumerics, "_", "-" and ".".
std::optional<std::string> quotedKey(std::string_view key) {
  if (key.size() >= 2 && key.front() == '"' && key.back() == '"') return std::string(key);
  if (key.empty()) return std::nullopt;
  for (const auto& codePoint : platform::unicode::codePoints(key)) {
    const int c = codePoint.value;
    if (c != '_' && c != '-' && c != '.' && !platform::unicode::isAlphanumeric(c)) return std::nullopt;
  }
  return "\"" + std::string(key) + "\"";
}

}  // namespace

std::optional<std::string_view> BareKeyJSONParser::groupBody(std::string_view piece) const {
  const auto close = scanner_.endOfGroup(piece, 0);
  if (!close || *close != piece.size() - 1) return std::nullopt;
  return piece.substr(1, piece.size() - 2);
}

std::optional<std::string> BareKeyJSONParser::quotingBareKeys(std::string_view text) const {
  const std::string_view piece = trimWhitespace(text);
  if (piece.empty()) return std::string();
  if (piece.front() == '{') {
    const auto body = groupBody(piece);
    if (!body) return std::nullopt;
    std::string rewritten = "{";
    bool first = true;
    for (std::string_view part : scanner_.splitTopLevel(*body, ',')) {
      const auto colon = scanner_.firstTopLevelIndex(':', part);
      if (!colon) return std::nullopt;
      const auto key = quotedKey(trimWhitespace(part.substr(0, *colon)));
      const auto value = key ? quotingBareKeys(part.substr(*colon + 1)) : std::nullopt;
      if (!value) return std::nullopt;
      rewritten += (first ? "" : ",") + *key + ":" + *value;
      first = false;
    }
    return rewritten + "}";
  }
  if (piece.front() == '[') {
    const auto body = groupBody(piece);
    if (!body) return std::nullopt;
    std::string rewritten = "[";
    bool first = true;
    for (std::string_view element : scanner_.splitTopLevel(*body, ',')) {
      const auto value = quotingBareKeys(element);
      if (!value) return std::nullopt;
      rewritten += (first ? "" : ",") + *value;
      first = false;
    }
    return rewritten + "]";
  }
  return std::string(piece);
}

std::optional<nlohmann::json> BareKeyJSONParser::parse(std::string_view text) const {
  const auto isContainer = [](const std::optional<nlohmann::json>& value) {
    return value && (value->is_object() || value->is_array());
  };
  if (auto direct = parseJSONText(text); isContainer(direct)) return direct;
  const auto rewritten = quotingBareKeys(text);
  if (!rewritten) return std::nullopt;
  if (auto quoted = parseJSONText(*rewritten); isContainer(quoted)) return quoted;
  return std::nullopt;
}

std::optional<nlohmann::json> GemmaFunctionParser::parseStructured(std::string_view text) const {
  if (auto value = structuredValues_.parse(text)) return value;
  if (text.find(escapeMarker_) == npos) return std::nullopt;
  std::string rebuilt;
  std::size_t at = 0;
  while (true) {
    const std::size_t open = text.find(escapeMarker_, at);
    if (open == npos) {
      rebuilt.append(text.substr(at));
      break;
    }
    rebuilt.append(text.substr(at, open - at));
    const std::size_t close = text.find(escapeMarker_, open + escapeMarker_.size());
    if (close == npos) {
      rebuilt.append(text.substr(open));
      break;
    }
    rebuilt += jsonStringLiteral(text.substr(open + escapeMarker_.size(), close - open - escapeMarker_.size()));
    at = close + escapeMarker_.size();
  }
  return structuredValues_.parse(rebuilt);
}

std::optional<ToolCall> GemmaFunctionParser::parse(std::string_view content, const ToolList& tools) const {
  if (startTag_.empty() || endTag_.empty() || escapeMarker_.empty()) return std::nullopt;
  if (const std::size_t at = content.find(startTag_); at != npos) content = content.substr(at + startTag_.size());
  if (const std::size_t at = content.find(endTag_); at != npos) content = content.substr(0, at);
  const std::size_t callAt = content.find("call:");
  if (callAt == npos) return std::nullopt;
  const std::string_view text = content.substr(callAt + 5);
  const auto open = scanner_.firstTopLevelIndex('{', text);
  const auto close = open ? scanner_.endOfGroup(text, *open) : std::nullopt;
  if (!close) return std::nullopt;
  const std::string name(text.substr(0, *open));
  if (name.empty()) return std::nullopt;

  nlohmann::json arguments = nlohmann::json::object();
  for (std::string_view piece : scanner_.splitTopLevel(text.substr(*open + 1, *close - *open - 1), ',')) {
    const auto colon = scanner_.firstTopLevelIndex(':', piece);
    if (!colon) continue;
    const std::string key(unmarked(trimWhitespace(piece.substr(0, *colon)), escapeMarker_));
    if (key.empty()) continue;
    const std::string_view valueText = trimWhitespace(piece.substr(*colon + 1));
    if (valueText.starts_with(escapeMarker_)) {
      const std::string_view rest = valueText.substr(escapeMarker_.size());
      const std::string_view string = rest.substr(0, rest.find(escapeMarker_));
      arguments[key] = convertParameterValue(string, key, name, tools);
      continue;
    }
    const std::optional<std::string> declared = getParameterType(name, key, tools);
    if (declared && !isStructured(*declared)) {
      arguments[key] = convertParameterValue(valueText, key, name, tools);
    } else if (auto structured = parseStructured(valueText)) {
      arguments[key] = std::move(*structured);
    } else {
      arguments[key] = declared ? convertParameterValue(valueText, key, name, tools)
                                : nlohmann::json(std::string(valueText));
    }
  }
  return ToolCall{ToolCall::Function::fromUntyped(name, arguments), std::nullopt};
}

}  // namespace zizezuderar
