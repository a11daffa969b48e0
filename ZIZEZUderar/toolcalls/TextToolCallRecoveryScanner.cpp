#include "ZIZEZUderar/toolcalls/TextToolCallRecoveryScanner.h"

#include "ZIZEZUderar/toolcalls/ToolCallFrameScanner.h"
#include "ZIZEZUderar/toolcalls/ToolValueHelpers.h"
#include "ZIZEZUderar/toolcalls/JSONLeadingObjectScanner.h"
#include "platform/unicode/CharacterCategory.h"

#include <algorithm>

namespace zizezuderar {

namespace {

using platform::unicode::trimWhitespace;
using Dialect = ToolCallRecoveryEvent::Dialect;
constexpr std::string_view mistralMarker = "[TOOL_CALLS]";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

std::optional<TextToolCallRecoveryScanner> TextToolCallRecoveryScanner::make(
    ToolCallFormat primaryFormat, ToolCallRecoveryPolicy policy, ToolList tools,
    const std::optional<std::set<std::string>>& allowedToolNames) {
  if (!tools || !allowedToolNames || allowedToolNames->empty()) return std::nullopt;
  return TextToolCallRecoveryScanner(primaryFormat, policy, std::move(tools), *allowedToolNames);
}

TextToolCallRecoveryScanner::TextToolCallRecoveryScanner(ToolCallFormat primaryFormat, ToolCallRecoveryPolicy policy,
                                                         ToolList tools, std::set<std::string> allowedToolNames)
    : primaryFormat_(primaryFormat),
      policy_(policy),
      tools_(std::move(tools)),
      allowedToolNames_(std::move(allowedToolNames)) {
  allowedToolNamesByLength_.assign(allowedToolNames_.begin(), allowedToolNames_.end());
  std::stable_sort(allowedToolNamesByLength_.begin(), allowedToolNamesByLength_.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });

  const auto parser = createParser(primaryFormat_);
  supportsBareJSON_ = parser->supportsBareJSON();
  if (parser->supportsMarkerlessNamedJSON()) namedJSONScanner_ = NamedJSONCallScanner::make(allowedToolNames_);

  if (const auto start = parser->startTag()) {
    if (const auto end = parser->endTag()) {
      signals_.push_back({*start, SignalKind::nativeFrame, *end});
    } else {
      signals_.push_back({*start, SignalKind::nativeUntilEOS, ""});
    }
  }
  if (primaryFormat_ == ToolCallFormat::llama3) signals_.push_back({"<|python_tag|>", SignalKind::nativeInlineJSON, ""});
  if (policy_ != ToolCallRecoveryPolicy::disabled) {
    const std::pair<const char*, ExplicitKind> explicitMarkers[] = {{"<tool_call>", ExplicitKind::toolCallFrame},
                                                                   {"<|tool_call>", ExplicitKind::gemma4},
                                                                   {"<function=", ExplicitKind::qwenFunction},
                                                                   {"[TOOL_CALLS]", ExplicitKind::mistral}};
    for (const auto& [marker, kind] : explicitMarkers) {
      const bool present = std::any_of(signals_.begin(), signals_.end(),
                                       [marker = marker](const Signal& signal) { return signal.text == marker; });
      if (!present) signals_.push_back({marker, SignalKind::explicitConstruct, "", kind});
    }
  }
  signals_.push_back({"<thinking>", SignalKind::reasoning, "</thinking>"});
  signals_.push_back({"<think>", SignalKind::reasoning, "</think>"});
  signals_.push_back({"[THINK]", SignalKind::reasoning, "[/THINK]"});
  for (const char* opener : {"{", "[", "\""}) signals_.push_back({opener, SignalKind::opaqueJSONValue, ""});
  signals_.push_back({"`", SignalKind::codeBacktick, ""});
  signals_.push_back({"~", SignalKind::codeTilde, ""});

  const auto addPrefixes = [this](const std::string& text) {
    for (std::size_t length = 1; length < text.size(); ++length) potentialSignalPrefixes_.insert(text.substr(0, length));
  };
  for (const Signal& signal : signals_) addPrefixes(signal.text);
  if (policy_ == ToolCallRecoveryPolicy::permissive) {
    for (const std::string& name : allowedToolNames_) addPrefixes(name + "[ARGS]");
  }
  for (const std::string& prefix : potentialSignalPrefixes_) {
    maximumPotentialSignalPrefixLength_ = std::max(maximumPotentialSignalPrefixLength_, prefix.size());
    potentialPrefixEndCharacters_.insert(prefix.back());
  }
}

std::vector<ToolCallRecoveryEvent> TextToolCallRecoveryScanner::takeEvents() {
  std::vector<ToolCallRecoveryEvent> events = std::move(events_);
  events_.clear();
  return events;
}

void TextToolCallRecoveryScanner::record(const ToolCall& call, Dialect dialect, bool atEOS,
                                         ToolCallRecoveryEvent::Repair repair) {
  events_.push_back({call.function.name, call.id, primaryFormat_, dialect, repair, atEOS});
}

std::optional<ToolCall> TextToolCallRecoveryScanner::parseMistralStyle(
    std::string_view input, const std::optional<std::string>& expectedName) const {
  std::string_view text = trimWhitespace(input);
  if (text.starts_with(mistralMarker)) text = trimWhitespace(text.substr(mistralMarker.size()));
  const std::size_t brace = text.find('{');
  if (brace == std::string_view::npos) return std::nullopt;
  std::string_view head = trimWhitespace(text.substr(0, brace));
  if (head.ends_with("[ARGS]")) head = trimWhitespace(head.substr(0, head.size() - 6));
  std::optional<std::string> id;
  if (const std::size_t idAt = head.find("[CALL_ID]"); idAt != std::string_view::npos) {
    const std::string_view idText = trimWhitespace(head.substr(idAt + 9));
    if (!idText.empty()) id = std::string(idText);
    head = trimWhitespace(head.substr(0, idAt));
  }
  const std::string name(head);
  if (name.empty() || (expectedName && *expectedName != name) || !allowedToolNames_.contains(name)) {
    return std::nullopt;
  }
  const auto arguments = parseJSONText(text.substr(brace));
  if (!arguments || !arguments->is_object()) return std::nullopt;
  return ToolCall{ToolCall::Function::fromUntyped(name, *arguments), std::move(id)};
}

std::optional<ToolCall> TextToolCallRecoveryScanner::recoverCompletePayload(std::string_view text, bool atEOS) {
  if (policy_ == ToolCallRecoveryPolicy::disabled) return std::nullopt;
  const bool permissive = policy_ == ToolCallRecoveryPolicy::permissive;
  const auto accept = [&](std::optional<ToolCall> candidate, Dialect dialect) -> std::optional<ToolCall> {
    if (!candidate || !allowedToolNames_.contains(candidate->function.name)) return std::nullopt;
    record(*candidate, dialect, atEOS);
    return candidate;
  };
  if (contains(text, "<tool_call>") && (permissive || contains(text, "</tool_call>"))) {
    if (auto call = accept(framedParser_.parse(text, tools_), Dialect::toolCallFrame)) return call;
  }
  if (contains(text, "<|tool_call>") && (permissive || contains(text, "<tool_call|>"))) {
    if (auto call = accept(gemmaParser_.parse(text, tools_), Dialect::gemma4)) return call;
  }
  if (contains(text, "<function=")) {
    const auto scan = QwenXMLPayloadScanner::scan(text, permissive);
    if (scan.kind == QwenXMLPayloadScanner::ScanResult::Kind::complete &&
        skipWhitespace(text, scan.payload.end) == text.size()) {
      if (auto call = accept(scan.payload.toolCall(tools_), Dialect::qwenFunction)) return call;
    }
  }
  if (contains(text, mistralMarker)) {
    if (auto call = accept(parseMistralStyle(text, std::nullopt), Dialect::mistral)) return call;
  }
  return std::nullopt;
}

std::vector<ToolCall> TextToolCallRecoveryScanner::recoverEOSPayloads(std::string_view text) {
  if (policy_ == ToolCallRecoveryPolicy::disabled) return {};
  const std::size_t first = text.find(mistralMarker);
  if (first == std::string_view::npos) {
    if (auto call = recoverCompletePayload(text, true)) return {std::move(*call)};
    return {};
  }
  std::vector<ToolCall> calls;
  std::string_view rest = text.substr(first + mistralMarker.size());
  while (true) {
    const std::size_t next = rest.find(mistralMarker);
    const std::string_view piece = rest.substr(0, next);
    if (!trimWhitespace(piece).empty()) {
      if (auto call = parseMistralStyle(std::string(mistralMarker) + std::string(piece), std::nullopt)) {
        record(*call, Dialect::mistral, true);
        calls.push_back(std::move(*call));
      }
    }
    if (next == std::string_view::npos) break;
    rest = rest.substr(next + mistralMarker.size());
  }
  return calls;
}

}  // namespace zizezuderar
