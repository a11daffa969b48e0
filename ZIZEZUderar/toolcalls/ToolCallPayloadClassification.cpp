// The judgements a ToolCallProcessor makes about text that looked like a
// tool call but cannot be turned into one, and the cleaning of the response
// text it releases.
#include "ZIZEZUderar/toolcalls/ToolCallProcessor.h"

#include "ZIZEZUderar/toolcalls/ToolValueHelpers.h"
#include "platform/unicode/CharacterCategory.h"

#include <algorithm>

namespace zizezuderar {

namespace {

using Reason = RejectedToolCall::Reason;
using platform::unicode::trimWhitespace;

constexpr std::string_view pythonTag = "<|python_tag|>";

// How many leading characters of `marker` agree with `text` from `at`.
std::size_t agreeingPrefix(std::string_view text, std::size_t at, std::string_view marker) {
  std::size_t count = 0;
  while (count < marker.size() && at + count < text.size() && text[at + count] == marker[count]) ++count;
  return count;
}

std::size_t minimumAgreement(std::string_view marker) {
  return std::max<std::size_t>(1, marker.size() > 2 ? marker.size() - 2 : 0);
}

// The end of a cut-off or misspelt marker starting at `at`: through the
// first ">" after it, else the first "]", else the end of the text.
std::size_t attemptEnd(std::string_view text, std::size_t at) {
  if (const std::size_t angle = text.find('>', at); angle != std::string_view::npos) return angle + 1;
  if (const std::size_t bracket = text.find(']', at); bracket != std::string_view::npos) return bracket + 1;
  return text.size();
}

std::string removingAll(std::string_view text, std::string_view part) {
  std::string result;
  std::size_t at = 0;
  for (std::size_t found = text.find(part); found != std::string_view::npos; found = text.find(part, at)) {
    result.append(text.substr(at, found - at));
    at = found + part.size();
  }
  result.append(text.substr(at));
  return result;
}

// Whether `text` holds a function tag with an empty name: "<function",
// optional whitespace, "=", optional whitespace, ">".
bool hasEmptyFunctionTag(std::string_view text) {
  constexpr std::string_view opening = "<function";
  const auto skipSpaces = [text](std::size_t at) {
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
    return at;
  };
  for (std::size_t found = text.find(opening); found != std::string_view::npos;
       found = text.find(opening, found + 1)) {
    std::size_t at = skipSpaces(found + opening.size());
    if (at >= text.size() || text[at] != '=') continue;
    at = skipSpaces(at + 1);
    if (at < text.size() && text[at] == '>') return true;
  }
  return false;
}

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> stringMember(const nlohmann::json& object, const char* key) {
  const nlohmann::json* value = member(object, key);
  if (value && value->is_string()) return value->get<std::string>();
  return std::nullopt;
}

}  // namespace

bool ToolCallProcessor::usesStructuralToolCallFrame() const {
  return startTag_ == "<tool_call>" && endTag_ == "</tool_call>";
}

std::string ToolCallProcessor::stripProtocolSpans(std::string_view input) const {
  std::vector<std::string> markers;
  if (startTag_) markers.push_back(*startTag_);
  if (endTag_) markers.push_back(*endTag_);
  if (format_ == ToolCallFormat::llama3) markers.emplace_back(pythonTag);
  const bool touchesAnyMarker = std::any_of(markers.begin(), markers.end(), [input](const std::string& marker) {
    return input.find_first_of(marker) != std::string_view::npos;
  });
  std::string text(input);
  if (!touchesAnyMarker) return text;

  for (const std::string& marker : markers) {
    // Whole markers; a start tag closed later takes its whole frame along.
    for (std::size_t found = text.find(marker); found != std::string::npos; found = text.find(marker, found)) {
      std::size_t end = found + marker.size();
      if (startTag_ && marker == *startTag_ && endTag_) {
        if (const std::size_t close = text.find(*endTag_, end); close != std::string::npos) {
          end = close + endTag_->size();
        }
      }
      text.erase(found, end - found);
    }
    // Cut-off and misspelt markers.
    const std::size_t needed = minimumAgreement(marker);
    for (std::size_t at = 0; at < text.size();) {
      if (text[at] == marker.front() && agreeingPrefix(text, at, marker) >= needed) {
        text.erase(at, attemptEnd(text, at) - at);
      } else {
        ++at;
      }
    }
  }
  return text;
}

std::optional<std::string> ToolCallProcessor::protocolMarkerAttempt(std::string_view text, std::string_view startTag) {
  if (startTag.empty()) return std::nullopt;
  const std::size_t at = text.find(startTag.front());
  if (at == std::string_view::npos) return std::nullopt;
  if (agreeingPrefix(text, at, startTag) < minimumAgreement(startTag)) return std::nullopt;
  return std::string(text.substr(at, attemptEnd(text, at) - at));
}

bool ToolCallProcessor::partialMatch(std::string_view buffer, std::string_view tag) {
  const std::size_t length = std::min(buffer.size(), tag.size());
  return buffer.substr(0, length) == tag.substr(0, length);
}

std::optional<ToolCallProcessor::JSONToolIntent> ToolCallProcessor::inspectJSONToolIntent(
    std::string_view payload) const {
  const std::string withoutTags = removingAll(payload, pythonTag);
  std::string_view text = trimWhitespace(withoutTags);
  if (startTag_) {
    if (const std::size_t found = text.find(*startTag_); found != std::string_view::npos) {
      text = text.substr(found + startTag_->size());
    }
  }
  if (endTag_) {
    if (const std::size_t found = text.find(*endTag_); found != std::string_view::npos) text = text.substr(0, found);
  }
  text = trimWhitespace(text);

  const std::optional<nlohmann::json> document = parseJSONText(text);
  if (!document || !document->is_object()) {
    const bool looksLikeCall = text.find("\"name\"") != std::string_view::npos &&
                               (text.find("\"arguments\"") != std::string_view::npos ||
                                text.find("\"parameters\"") != std::string_view::npos);
    if (looksLikeCall) return JSONToolIntent{Reason::malformedSyntax, std::nullopt, std::nullopt};
    return std::nullopt;
  }
  const nlohmann::json* function = member(*document, "function");
  const nlohmann::json& working = function && function->is_object() ? *function : *document;
  const nlohmann::json* name = member(working, "name");
  std::optional<std::string> id = stringMember(*document, "id");
  if (!id) id = stringMember(working, "id");
  const nlohmann::json* arguments = member(working, "arguments");
  if (!arguments) arguments = member(working, "parameters");

  if (!name || !name->is_string()) {
    if (!arguments) return std::nullopt;
    return JSONToolIntent{Reason::missingToolName, std::nullopt, id};
  }
  const std::string& toolName = name->get_ref<const std::string&>();
  if (toolName.empty()) return JSONToolIntent{Reason::missingToolName, std::nullopt, id};
  if (!arguments) return std::nullopt;
  bool isObject = arguments->is_object();
  if (arguments->is_string()) {
    const auto decoded = parseJSONText(arguments->get_ref<const std::string&>());
    isObject = decoded && decoded->is_object();
  }
  return JSONToolIntent{isObject ? Reason::malformedSyntax : Reason::invalidArguments, toolName, id};
}

RejectedToolCall::Reason ToolCallProcessor::classifyCompletePayload(std::string_view payload) const {
  if (auto intent = inspectJSONToolIntent(payload)) return intent->reason;
  if (hasEmptyFunctionTag(payload)) return Reason::missingToolName;
  return Reason::malformedSyntax;
}

bool ToolCallProcessor::rejectInlinePayloadIfNeeded(std::string_view payload, bool explicitMarker) {
  const std::optional<JSONToolIntent> intent = inspectJSONToolIntent(payload);
  if (!explicitMarker && !intent) return false;
  if (intent) {
    recordRejection(intent->reason, intent->toolName, intent->callID, payload);
  } else {
    recordRejection(classifyCompletePayload(payload), std::nullopt, std::nullopt, payload);
  }
  return true;
}

bool ToolCallProcessor::rejectBareJSONPayloadIfNeeded(std::string_view payload) {
  const std::optional<JSONToolIntent> intent = inspectJSONToolIntent(payload);
  if (!intent) return false;
  recordRejection(intent->reason, intent->toolName, intent->callID, payload);
  return true;
}

void ToolCallProcessor::rejectOversizedNativeBuffer() {
  const std::string rawText = std::move(toolCallBuffer_);
  toolCallBuffer_.clear();
  state_ = State::quarantiningOversizedToolCall;
  hasExplicitInlineMarker_ = false;
  recordRejection(Reason::resourceLimitExceeded, std::nullopt, std::nullopt, rawText);
}

}  // namespace zizezuderar
