#include "ZIZEZUderar/toolcalls/ElementToolCallParsers.h"

#include "ZIZEZUderar/toolcalls/ToolArgumentNormalization.h"
#include "ZIZEZUderar/toolcalls/ToolValueHelpers.h"
#include "platform/unicode/CharacterCategory.h"

namespace zizezuderar {

namespace {

using platform::unicode::trimWhitespace;

constexpr std::string_view cdataOpen = "<![CDATA[";
constexpr std::string_view cdataClose = "]]>";
constexpr std::size_t npos = std::string_view::npos;

// The text as a JSON string normalised against the parameter's schema.
nlohmann::json typedValue(std::string_view text, const std::string& parameter, const nlohmann::json& properties) {
  const auto found = properties.find(parameter);
  const nlohmann::json* schema = found != properties.end() && found->is_object() ? &*found : nullptr;
  return ToolArgumentNormalization::normalize(JSONValue::string(std::string(text)), schema, 0).sendableValue();
}

// The first `marker` at or after `from` that is not inside a CDATA section;
// npos when there is none or a CDATA section before it is unterminated.
std::size_t findOutsideCDATA(std::string_view text, std::string_view marker, std::size_t from) {
  while (true) {
    const std::size_t found = text.find(marker, from);
    if (found == npos) return npos;
    const std::size_t cdata = text.find(cdataOpen, from);
    if (cdata == npos || cdata > found) return found;
    const std::size_t close = text.find(cdataClose, cdata + cdataOpen.size());
    if (close == npos) return npos;
    from = close + cdataClose.size();
  }
}

std::string_view trimSpacesAndTabs(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<ToolCall> MiniCPM5ToolCallParser::parse(std::string_view content, const ToolList& tools) const {
  constexpr std::string_view start = "<function name=\"", openEnd = "\">", functionEnd = "</function>";
  constexpr std::string_view paramStart = "<param name=\"", paramEnd = "</param>";
  if (!content.starts_with(start)) return std::nullopt;
  const std::size_t nameEnd = content.find(openEnd, start.size());
  if (nameEnd == npos || nameEnd == start.size()) return std::nullopt;
  const std::string name(content.substr(start.size(), nameEnd - start.size()));
  const std::size_t bodyStart = nameEnd + openEnd.size();
  const std::size_t bodyEnd = findOutsideCDATA(content, functionEnd, bodyStart);
  if (bodyEnd == npos) return std::nullopt;
  const std::string_view body = content.substr(bodyStart, bodyEnd - bodyStart);

  const nlohmann::json properties = getParameterConfig(name, tools);
  nlohmann::json arguments = nlohmann::json::object();
  std::size_t at = 0;
  while (true) {
    // A parameter marker inside a CDATA section is not a parameter; an
    // unterminated section ends collection.
    const std::size_t marker = findOutsideCDATA(body, paramStart, at);
    if (marker == npos) break;
    const std::size_t keyStart = marker + paramStart.size();
    const std::size_t keyEnd = body.find(openEnd, keyStart);
    if (keyEnd == npos) return std::nullopt;
    const std::string key(body.substr(keyStart, keyEnd - keyStart));
    const std::size_t valueStart = keyEnd + openEnd.size();
    const std::size_t valueEnd = findOutsideCDATA(body, paramEnd, valueStart);
    if (valueEnd == npos) return std::nullopt;
    const std::string_view raw = body.substr(valueStart, valueEnd - valueStart);
    const std::string_view text = raw.starts_with(cdataOpen) && raw.ends_with(cdataClose) &&
                                          raw.size() >= cdataOpen.size() + cdataClose.size()
                                      ? raw.substr(cdataOpen.size(), raw.size() - cdataOpen.size() - cdataClose.size())
                                      : trimWhitespace(raw);
    arguments[key] = typedValue(text, key, properties);
    at = valueEnd + paramEnd.size();
  }
  return ToolCall{ToolCall::Function::fromUntyped(name, arguments), std::nullopt};
}

std::vector<ToolCall> MiniCPM5ToolCallParser::parseEOS(std::string_view text, const ToolList& tools) const {
  constexpr std::string_view start = "<function name=\"";
  std::vector<ToolCall> calls;
  std::size_t pieceStart = 0;
  while (pieceStart <= text.size()) {
    const std::size_t found = text.find(start, pieceStart);
    const std::size_t pieceEnd = found == npos ? text.size() : found;
    // The piece before the first tag is prose; every later one had the tag.
    if (pieceEnd > pieceStart && pieceStart > 0) {
      if (auto call = parse(std::string(start) + std::string(text.substr(pieceStart, pieceEnd - pieceStart)), tools)) {
        calls.push_back(std::move(*call));
      }
    }
    if (found == npos) break;
    pieceStart = found + start.size();
  }
  return calls;
}

std::optional<ToolCall> MiniMaxM2ToolCallParser::parse(std::string_view content, const ToolList& tools) const {
  std::string cleaned(content);
  for (std::string_view tag : {"<minimax:tool_call>", "</minimax:tool_call>"}) {
    for (std::size_t found = cleaned.find(tag); found != std::string::npos; found = cleaned.find(tag, found)) {
      cleaned.erase(found, tag.size());
    }
  }
  const std::string_view text = trimWhitespace(cleaned);
  constexpr std::string_view invokeStart = "<invoke name=", invokeEnd = "</invoke>";
  constexpr std::string_view parameterStart = "<parameter name=", parameterEnd = "</parameter>";
  const std::size_t open = text.find(invokeStart);
  if (open == npos) return std::nullopt;
  const std::size_t close = text.find(invokeEnd, open + invokeStart.size());
  if (close == npos) return std::nullopt;
  const std::string_view invocation = text.substr(open + invokeStart.size(), close - open - invokeStart.size());
  const std::size_t nameEnd = invocation.find('>');
  if (nameEnd == npos) return std::nullopt;
  const std::string name = extractName(invocation.substr(0, nameEnd));
  if (name.empty()) return std::nullopt;

  const nlohmann::json properties = getParameterConfig(name, tools);
  nlohmann::json arguments = nlohmann::json::object();
  std::size_t at = nameEnd + 1;
  while (true) {
    const std::size_t marker = invocation.find(parameterStart, at);
    if (marker == npos) break;
    const std::size_t keyEnd = invocation.find('>', marker + parameterStart.size());
    if (keyEnd == npos) break;
    const std::string key = extractName(invocation.substr(marker + parameterStart.size(),
                                                          keyEnd - marker - parameterStart.size()));
    const std::size_t valueEnd = invocation.find(parameterEnd, keyEnd + 1);
    if (valueEnd == npos) break;
    std::string_view value = trimSpacesAndTabs(invocation.substr(keyEnd + 1, valueEnd - keyEnd - 1));
    if (value.starts_with('\n')) value.remove_prefix(1);
    if (value.ends_with('\n')) value.remove_suffix(1);
    arguments[key] = typedValue(value, key, properties);
    at = valueEnd + parameterEnd.size();
  }
  return ToolCall{ToolCall::Function::fromUntyped(name, arguments), std::nullopt};
}

}  // namespace zizezuderar
