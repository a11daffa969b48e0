// The streaming state machine of TextToolCallRecoveryScanner: how response
// text is cut into ordinary text, protected regions, recovered calls and
// failed attempts as it arrives.
#include "ZIZEZUderar/toolcalls/TextToolCallRecoveryScanner.h"

#include "ZIZEZUderar/toolcalls/JSONLeadingObjectScanner.h"
#include "ZIZEZUderar/toolcalls/ToolCallFrameScanner.h"
#include "ZIZEZUderar/toolcalls/ToolValueHelpers.h"
#include "platform/unicode/CharacterCategory.h"

namespace zizezuderar {

namespace {

using Kind = TextToolCallRecoveryScanner::Output::Kind;
using Reason = RejectedToolCall::Reason;
using Dialect = ToolCallRecoveryEvent::Dialect;
using platform::unicode::trimWhitespace;
constexpr std::size_t npos = std::string_view::npos;

bool hasInterestingByte(std::string_view text) { return text.find_first_of("<[{\"`~") != npos; }

int lastCodePoint(std::string_view text) {
  const auto codePoints = platform::unicode::codePoints(text.substr(text.size() > 4 ? text.size() - 4 : 0));
  return codePoints.empty() ? -1 : codePoints.back().value;
}

bool continuesToolName(int c) {
  return c == '_' || c == '.' || c == '-' || (c >= 0 && platform::unicode::isAlphanumeric(c));
}

std::size_t trailingRunLength(std::string_view text, char c) {
  std::size_t run = 0;
  while (run < text.size() && text[text.size() - 1 - run] == c) ++run;
  return run;
}

// The largest k < marker length with the text ending in the marker's first k bytes.
std::size_t longestSuffixMatchingPrefix(std::string_view text, std::string_view marker) {
  for (std::size_t k = std::min(marker.size() - 1, text.size()); k > 0; --k) {
    if (text.substr(text.size() - k) == marker.substr(0, k)) return k;
  }
  return 0;
}

Dialect dialectOf(int kind) {
  static constexpr Dialect dialects[] = {Dialect::toolCallFrame, Dialect::gemma4, Dialect::qwenFunction,
                                         Dialect::mistral};
  return dialects[kind];
}

}  // namespace

// --- outputs ----------------------------------------------------------------

void TextToolCallRecoveryScanner::emit(std::vector<Output>& outputs, Output::Kind kind, std::string_view text) {
  if (text.empty()) return;
  outputs.push_back({kind, std::string(text), std::nullopt, Reason::malformedSyntax, std::nullopt});
  previousSourceCharacter_ = lastCodePoint(text);
}

void TextToolCallRecoveryScanner::emitCut(std::vector<Output>& outputs, Output::Kind kind, std::size_t length) {
  emit(outputs, kind, std::string_view(buffer_).substr(0, length));
  buffer_.erase(0, length);
}

void TextToolCallRecoveryScanner::emitConstruct(std::vector<Output>& outputs, Output output) {
  previousSourceCharacter_ = lastCodePoint(output.text);
  outputs.push_back(std::move(output));
}

void TextToolCallRecoveryScanner::giveUp() {
  buffer_.clear();
  context_ = Context{ContextKind::opaqueUntilEOS, "", 0, 0};
}

// --- retention and line rules -------------------------------------------------

std::size_t TextToolCallRecoveryScanner::longestRetainedSuffix(std::string_view text) const {
  std::size_t retained = std::max(trailingRunLength(text, '`'), trailingRunLength(text, '~'));
  if (!text.empty() && potentialPrefixEndCharacters_.contains(text.back())) {
    for (std::size_t k = std::min(maximumPotentialSignalPrefixLength_, text.size()); k > retained; --k) {
      if (potentialSignalPrefixes_.contains(std::string(text.substr(text.size() - k)))) {
        retained = k;
        break;
      }
    }
  }
  if (namedJSONScanner_) {
    const std::size_t window = namedJSONScanner_->maximumNameLength() + 8;
    std::size_t lineStart = text.size() > window ? text.size() - window : 0;
    if (!beginsLine(text, lineStart)) {
      const std::size_t newline = text.find('\n', lineStart);
      lineStart = newline == npos ? npos : newline + 1;
    }
    while (lineStart != npos && lineStart <= text.size()) {
      if (namedJSONScanner_->scan(text.substr(lineStart)).kind == NamedJSONCallScanner::Scan::Kind::prefix) {
        retained = std::max(retained, text.size() - lineStart);
        break;
      }
      const std::size_t newline = text.find('\n', lineStart);
      lineStart = newline == npos ? npos : newline + 1;
    }
  }
  return retained;
}

bool TextToolCallRecoveryScanner::isLineStart(std::string_view text, std::size_t index) const {
  std::size_t spaces = 0;
  while (index > 0) {
    const char before = text[index - 1];
    if (before == '\n') return spaces <= 3;
    if (before != ' ') return false;
    ++spaces;
    --index;
  }
  if (spaces > 3) return false;
  return previousSourceCharacter_ < 0 || previousSourceCharacter_ == '\n' || previousSourceCharacter_ == ' ';
}

bool TextToolCallRecoveryScanner::beginsLine(std::string_view text, std::size_t index) const {
  if (index == 0) return previousSourceCharacter_ < 0 || previousSourceCharacter_ == '\n';
  return text[index - 1] == '\n';
}

std::optional<std::size_t> TextToolCallRecoveryScanner::closingFenceEnd(std::string_view text, char fence,
                                                                         std::size_t minimumCount) const {
  for (std::size_t lineStart = 0; lineStart <= text.size();) {
    if (isLineStart(text, lineStart)) {
      std::size_t at = lineStart;
      while (at < text.size() && text[at] == ' ' && at - lineStart < 4) ++at;
      if (at - lineStart <= 3) {
        std::size_t run = at;
        while (run < text.size() && text[run] == fence) ++run;
        if (run - at >= minimumCount) {
          if (run == text.size()) return std::nullopt;
          return run;
        }
      }
    }
    const std::size_t newline = text.find('\n', lineStart);
    if (newline == npos) break;
    lineStart = newline + 1;
  }
  return std::nullopt;
}

std::size_t TextToolCallRecoveryScanner::closingFenceRetention(std::string_view text, char fence) const {
  const std::size_t newline = text.rfind('\n');
  std::string_view line;
  if (newline != npos) {
    line = text.substr(newline + 1);
  } else if (isLineStart(text, 0)) {
    line = text;
  } else {
    return 0;
  }
  std::size_t at = 0;
  while (at < line.size() && line[at] == ' ' && at < 3) ++at;
  if (line.find_first_not_of(fence, at) != npos) return 0;
  return line.size();
}

// --- constructs -----------------------------------------------------------------

std::optional<TextToolCallRecoveryScanner::Construct> TextToolCallRecoveryScanner::earliestConstruct(
    std::string_view text) const {
  std::optional<Construct> best;
  for (const Signal& signal : signals_) {
    const std::size_t at = text.find(signal.text);
    if (at != npos && (!best || at < best->start)) best = Construct{signal, at, at + signal.text.size()};
  }
  if (namedJSONScanner_) {
    std::size_t lineStart = beginsLine(text, 0) ? 0 : npos;
    if (lineStart == npos) {
      const std::size_t newline = text.find('\n');
      lineStart = newline == npos ? npos : newline + 1;
    }
    while (lineStart != npos && lineStart <= text.size() && (!best || lineStart < best->start)) {
      const auto scan = namedJSONScanner_->scan(text.substr(lineStart));
      if (scan.kind == NamedJSONCallScanner::Scan::Kind::complete ||
          scan.kind == NamedJSONCallScanner::Scan::Kind::openArguments) {
        best = Construct{{std::string(scan.name), SignalKind::nativeNamedJSON, ""},
                         lineStart,
                         lineStart + scan.name.size()};
        break;
      }
      const std::size_t newline = text.find('\n', lineStart);
      lineStart = newline == npos ? npos : newline + 1;
    }
  }
  if (policy_ == ToolCallRecoveryPolicy::permissive) {
    for (std::size_t args = text.find("[ARGS]"); args != npos; args = text.find("[ARGS]", args + 1)) {
      const std::string_view before = text.substr(0, args);
      const auto name = std::find_if(allowedToolNamesByLength_.begin(), allowedToolNamesByLength_.end(),
                                     [before](const std::string& candidate) { return before.ends_with(candidate); });
      if (name == allowedToolNamesByLength_.end()) continue;
      const std::size_t start = args - name->size();
      if (text.substr(0, start).ends_with("[TOOL_CALLS]")) continue;
      const int previous = start == 0 ? previousSourceCharacter_ : lastCodePoint(text.substr(0, start));
      if (continuesToolName(previous)) continue;
      if (!best || start < best->start) {
        best = Construct{{*name + "[ARGS]", SignalKind::declaredArgs, *name}, start, args + 6};
      }
      break;
    }
  }
  return best;
}

// --- the state machine ------------------------------------------------------------

bool TextToolCallRecoveryScanner::consumeIfPassThrough(std::string_view chunk) {
  if (!buffer_.empty() || context_.kind != ContextKind::response || hasInterestingByte(chunk)) return false;
  if (longestRetainedSuffix(chunk) != 0) return false;
  if (!chunk.empty()) previousSourceCharacter_ = lastCodePoint(chunk);
  return true;
}

std::vector<TextToolCallRecoveryScanner::Output> TextToolCallRecoveryScanner::process(std::string_view chunk) {
  std::vector<Output> outputs;
  if (!pendingCandidate_) {
    if (buffer_.empty() && context_.kind == ContextKind::response && !hasInterestingByte(chunk)) {
      const std::size_t retained = longestRetainedSuffix(chunk);
      emit(outputs, Kind::text, chunk.substr(0, chunk.size() - retained));
      buffer_ = std::string(chunk.substr(chunk.size() - retained));
      return outputs;
    }
    buffer_.append(chunk);
  } else {
    buffer_.append(chunk);
    const bool closesBraces = pendingCandidate_->kind != SignalKind::explicitConstruct ||
                              pendingCandidate_->explicitKind == ExplicitKind::mistral;
    const bool inspect = chunk.find(closesBraces ? '}' : '>') != npos;
    if (buffer_.size() <= maximumBufferedByteCount && !inspect) return outputs;
    pendingCandidate_.reset();
  }
  runLoop(outputs, chunk.size());
  return outputs;
}

void TextToolCallRecoveryScanner::runLoop(std::vector<Output>& outputs, std::size_t appendedByteCount) {
  bool frameBegunThisCall = false;
  while (!buffer_.empty()) {
    switch (context_.kind) {
      case ContextKind::reasoning: {
        const std::size_t close = buffer_.find(context_.marker);
        if (close != npos) {
          emitCut(outputs, Kind::protectedText, close + context_.marker.size());
          context_ = Context{};
          break;
        }
        emitCut(outputs, Kind::protectedText,
                buffer_.size() - longestSuffixMatchingPrefix(buffer_, context_.marker));
        return;
      }
      case ContextKind::codeFence: {
        if (const auto end = closingFenceEnd(buffer_, context_.fenceCharacter, context_.count)) {
          emitCut(outputs, Kind::protectedText, *end);
          context_ = Context{};
          break;
        }
        emitCut(outputs, Kind::protectedText, buffer_.size() - closingFenceRetention(buffer_, context_.fenceCharacter));
        return;
      }
      case ContextKind::codeSpan: {
        std::optional<std::size_t> close;
        bool undecided = false;
        for (std::size_t at = buffer_.find('`'); at != npos; at = buffer_.find('`', at)) {
          std::size_t run = at;
          while (run < buffer_.size() && buffer_[run] == '`') ++run;
          if (run == buffer_.size()) {
            undecided = true;
            break;
          }
          if (run - at == context_.count) {
            close = run;
            break;
          }
          at = run;
        }
        if (close && !undecided) {
          emitCut(outputs, Kind::protectedText, *close);
          context_ = Context{};
          break;
        }
        emitCut(outputs, Kind::protectedText, buffer_.size() - trailingRunLength(buffer_, '`'));
        return;
      }
      case ContextKind::nativeFrame: {
        std::optional<std::size_t> end;
        if (frameBegunThisCall ||
            ToolCallFrameScanner::markerMayHaveArrived(context_.marker, buffer_, appendedByteCount)) {
          if (context_.marker == "</tool_call>") {
            end = ToolCallFrameScanner::frameEnd(buffer_);
          } else if (const std::size_t found = buffer_.find(context_.marker); found != npos) {
            end = found + context_.marker.size();
          }
        }
        if (end) {
          const std::string frame = buffer_.substr(0, *end);
          buffer_.erase(0, *end);
          context_ = Context{};
          if (frame.size() > maximumBufferedByteCount) {
            emitConstruct(outputs, {Kind::rejected, frame, std::nullopt, Reason::resourceLimitExceeded, std::nullopt});
          } else {
            emit(outputs, Kind::text, frame);
          }
          break;
        }
        if (buffer_.size() <= maximumBufferedByteCount) return;
        emitConstruct(outputs, {Kind::rejected, buffer_, std::nullopt, Reason::resourceLimitExceeded, std::nullopt});
        giveUp();
        return;
      }
      case ContextKind::jsonValue: {
        const auto result = jsonPrefixScanner_.scan(buffer_);
        switch (result.kind) {
          case JSONPrefixScanner::Result::Kind::complete: {
            const bool asText = supportsBareJSON_ && buffer_.front() == '{' && result.length <= maximumBufferedByteCount;
            emitCut(outputs, asText ? Kind::text : Kind::protectedText, result.length);
            context_ = Context{};
            break;
          }
          case JSONPrefixScanner::Result::Kind::invalid:
            emitCut(outputs, Kind::text, 1);
            context_ = Context{};
            break;
          case JSONPrefixScanner::Result::Kind::needsMoreInput:
            if (buffer_.size() <= maximumBufferedByteCount) return;
            emitCut(outputs, Kind::protectedText, buffer_.size());
            giveUp();
            return;
          case JSONPrefixScanner::Result::Kind::tooDeep:
            emitCut(outputs, Kind::protectedText, buffer_.size());
            giveUp();
            return;
        }
        break;
      }
      case ContextKind::nativeUntilEOS:
        if (buffer_.size() <= maximumBufferedByteCount) return;
        emitConstruct(outputs, {Kind::rejected, buffer_, std::nullopt, Reason::resourceLimitExceeded, std::nullopt});
        giveUp();
        return;
      case ContextKind::opaqueUntilEOS:
        emitCut(outputs, Kind::protectedText, buffer_.size());
        return;
      case ContextKind::response:
        if (!respond(outputs, frameBegunThisCall)) return;
        break;
    }
  }
}

bool TextToolCallRecoveryScanner::respond(std::vector<Output>& outputs, bool& frameBegunThisCall) {
  const std::size_t retained = longestRetainedSuffix(buffer_);
  const std::optional<Construct> construct = earliestConstruct(buffer_);
  if (retained > 0) {
    const std::size_t held = buffer_.size() - retained;
    if (!construct || construct->start >= held) {
      emitCut(outputs, Kind::text, held);
      return false;
    }
  }
  if (!construct) {
    emitCut(outputs, Kind::text, buffer_.size() - retained);
    return false;
  }
  if (construct->start > 0) {
    emitCut(outputs, Kind::text, construct->start);
    return true;
  }
  const Signal& signal = construct->signal;
  const auto splitObjectFromBrace = [this]() -> std::optional<std::size_t> {
    const std::size_t brace = buffer_.find('{');
    if (brace == npos) return std::nullopt;
    const auto split = JSONLeadingObjectScanner('{').splitLeadingObject(std::string_view(buffer_).substr(brace));
    if (!split) return std::nullopt;
    return brace + split->object.size();
  };
  switch (signal.kind) {
    case SignalKind::nativeFrame:
      context_ = Context{ContextKind::nativeFrame, signal.argument, 0, 0};
      frameBegunThisCall = true;
      return true;
    case SignalKind::reasoning:
      emitCut(outputs, Kind::protectedText, signal.text.size());
      context_ = Context{ContextKind::reasoning, signal.argument, 0, 0};
      return true;
    case SignalKind::nativeUntilEOS:
      context_ = Context{ContextKind::nativeUntilEOS, "", 0, 0};
      return true;
    case SignalKind::nativeInlineJSON: {
      if (const auto end = splitObjectFromBrace()) {
        if (*end > maximumBufferedByteCount) {
          emitConstruct(outputs, {Kind::rejected, buffer_.substr(0, *end), std::nullopt,
                                  Reason::resourceLimitExceeded, std::nullopt});
          buffer_.erase(0, *end);
        } else {
          emitCut(outputs, Kind::text, *end);
        }
        return true;
      }
      if (buffer_.size() <= maximumBufferedByteCount) return false;
      emitConstruct(outputs, {Kind::rejected, buffer_, std::nullopt, Reason::resourceLimitExceeded, std::nullopt});
      giveUp();
      return false;
    }
    case SignalKind::opaqueJSONValue:
      if (buffer_.front() == '"' && previousSourceCharacter_ >= 0 &&
          platform::unicode::isAlphanumeric(previousSourceCharacter_)) {
        emitCut(outputs, Kind::text, 1);
        return true;
      }
      jsonPrefixScanner_ = JSONPrefixScanner();
      context_ = Context{ContextKind::jsonValue, "", 0, 0};
      return true;
    case SignalKind::nativeNamedJSON: {
      const auto scan = namedJSONScanner_->scan(buffer_);
      if (scan.kind == NamedJSONCallScanner::Scan::Kind::complete) {
        const std::size_t end = static_cast<std::size_t>(scan.arguments.data() - buffer_.data()) + scan.arguments.size();
        emitCut(outputs, end > maximumBufferedByteCount ? Kind::protectedText : Kind::text, end);
        return true;
      }
      if (scan.kind == NamedJSONCallScanner::Scan::Kind::openArguments) {
        if (buffer_.size() <= maximumBufferedByteCount) {
          pendingCandidate_ = PendingCandidate{SignalKind::nativeNamedJSON, ExplicitKind::toolCallFrame, ""};
          return false;
        }
        emitCut(outputs, Kind::protectedText, buffer_.size());
        giveUp();
        return false;
      }
      emitCut(outputs, Kind::text, construct->end);
      return true;
    }
    case SignalKind::codeBacktick:
    case SignalKind::codeTilde: {
      const char fence = signal.kind == SignalKind::codeBacktick ? '`' : '~';
      std::size_t run = 0;
      while (run < buffer_.size() && buffer_[run] == fence) ++run;
      if (run == buffer_.size()) return false;
      const bool opensFence = run >= 3 && isLineStart(buffer_, 0);
      if (fence == '~' && !opensFence) {
        emitCut(outputs, Kind::text, run);
        return true;
      }
      emitCut(outputs, Kind::protectedText, run);
      context_ = opensFence ? Context{ContextKind::codeFence, "", fence, run} : Context{ContextKind::codeSpan, "", fence, run};
      return true;
    }
    case SignalKind::declaredArgs: {
      const auto end = splitObjectFromBrace();
      if (!end) {
        if (buffer_.size() <= maximumBufferedByteCount) {
          pendingCandidate_ = PendingCandidate{SignalKind::declaredArgs, ExplicitKind::toolCallFrame, signal.argument};
          return false;
        }
        emitCut(outputs, Kind::protectedText, buffer_.size());
        giveUp();
        return false;
      }
      const std::string frame = buffer_.substr(0, *end);
      buffer_.erase(0, *end);
      if (frame.size() > maximumBufferedByteCount) {
        emit(outputs, Kind::protectedText, frame);
        return true;
      }
      std::optional<ToolCall> call;
      if (frame.starts_with(signal.argument + "[ARGS]")) call = parseMistralStyle(frame, signal.argument);
      if (call) {
        record(*call, Dialect::declaredArgs, false);
        emitConstruct(outputs, {Kind::toolCall, frame, std::move(call), Reason::malformedSyntax, std::nullopt});
      } else {
        emit(outputs, Kind::text, frame);
      }
      return true;
    }
    case SignalKind::explicitConstruct: {
      const ExplicitKind kind = signal.explicitKind;
      const Extent extent = candidateExtent(kind, buffer_);
      if (extent.kind == Extent::Kind::needMore) {
        if (buffer_.size() <= maximumBufferedByteCount) {
          pendingCandidate_ = PendingCandidate{SignalKind::explicitConstruct, kind, ""};
          return false;
        }
        emitConstruct(outputs, {Kind::rejected, buffer_, std::nullopt, Reason::resourceLimitExceeded,
                                extractToolName(buffer_, kind)});
        buffer_.clear();
        context_ = Context{ContextKind::opaqueUntilEOS, "", 0, 0};
        return false;
      }
      const std::string frame = buffer_.substr(0, extent.end);
      buffer_.erase(0, extent.end);
      if (frame.size() > maximumBufferedByteCount) {
        emitConstruct(outputs, {Kind::rejected, frame, std::nullopt, Reason::resourceLimitExceeded,
                                extractToolName(frame, kind)});
        return true;
      }
      if (extent.kind == Extent::Kind::complete) {
        if (auto call = recoverExplicit(frame, kind, false)) {
          record(*call, dialectOf(static_cast<int>(kind)), false);
          emitConstruct(outputs, {Kind::toolCall, frame, std::move(call), Reason::malformedSyntax, std::nullopt});
          return true;
        }
      }
      emitConstruct(outputs, rejectionOf(frame, kind));
      return true;
    }
  }
  return false;
}

TextToolCallRecoveryScanner::Output TextToolCallRecoveryScanner::rejectionOf(std::string_view frame,
                                                                             ExplicitKind kind) const {
  std::optional<std::string> name = extractToolName(frame, kind);
  const Reason reason = name && !allowedToolNames_.contains(*name) ? Reason::undeclaredTool : Reason::malformedSyntax;
  return {Kind::rejected, std::string(frame), std::nullopt, reason, std::move(name)};
}

std::vector<TextToolCallRecoveryScanner::Output> TextToolCallRecoveryScanner::finish() {
  std::vector<Output> outputs = process("");
  if (!buffer_.empty()) {
    switch (context_.kind) {
      case ContextKind::nativeFrame:
      case ContextKind::nativeUntilEOS:
        emitCut(outputs, Kind::text, buffer_.size());
        break;
      case ContextKind::response: {
        const auto construct = earliestConstruct(buffer_);
        const bool atStart = construct && construct->start == 0;
        if (atStart && construct->signal.kind == SignalKind::declaredArgs) {
          std::optional<ToolCall> call;
          if (std::string_view(buffer_).starts_with(construct->signal.argument + "[ARGS]")) {
            call = parseMistralStyle(buffer_, construct->signal.argument);
          }
          if (call) {
            record(*call, Dialect::declaredArgs, true);
            emitConstruct(outputs, {Kind::toolCall, buffer_, std::move(call), Reason::malformedSyntax, std::nullopt});
            buffer_.clear();
          }
        } else if (atStart && construct->signal.kind == SignalKind::explicitConstruct) {
          const ExplicitKind kind = construct->signal.explicitKind;
          const bool permissive = policy_ == ToolCallRecoveryPolicy::permissive;
          if (auto call = recoverExplicit(buffer_, kind, permissive)) {
            record(*call, dialectOf(static_cast<int>(kind)), true,
                   permissive ? ToolCallRecoveryEvent::Repair::missingOuterClose
                              : ToolCallRecoveryEvent::Repair::alternateDialect);
            emitConstruct(outputs, {Kind::toolCall, buffer_, std::move(call), Reason::malformedSyntax, std::nullopt});
          } else {
            emitConstruct(outputs, {Kind::rejected, buffer_, std::nullopt, Reason::incompleteOutput,
                                    extractToolName(buffer_, kind)});
          }
          buffer_.clear();
        }
        emitCut(outputs, Kind::text, buffer_.size());
        break;
      }
      default:
        emitCut(outputs, Kind::protectedText, buffer_.size());
        break;
    }
  }
  buffer_.clear();
  context_ = Context{};
  previousSourceCharacter_ = -1;
  pendingCandidate_.reset();
  return outputs;
}

// --- alternate-dialect constructs ------------------------------------------------------

TextToolCallRecoveryScanner::Extent TextToolCallRecoveryScanner::candidateExtent(ExplicitKind kind,
                                                                                 std::string_view text) const {
  const auto lookFor = [text](std::string_view marker, std::size_t from) -> Extent {
    const std::size_t found = text.find(marker, from);
    if (found == npos) return {Extent::Kind::needMore};
    return {Extent::Kind::malformed, found + marker.size()};
  };
  constexpr std::string_view frameClose = "</tool_call>";
  const auto closeAfterBody = [&](std::size_t bodyEnd) -> Extent {
    const std::size_t at = skipWhitespace(text, bodyEnd);
    if (at == text.size()) return {Extent::Kind::needMore};
    if (text.substr(at).starts_with(frameClose)) return {Extent::Kind::complete, at + frameClose.size()};
    return lookFor(frameClose, at);
  };
  switch (kind) {
    case ExplicitKind::toolCallFrame: {
      const std::size_t p = skipWhitespace(text, 11);
      if (p == text.size()) return {Extent::Kind::needMore};
      const std::string_view rest = text.substr(p);
      if (rest.front() == '{') {
        const auto split = JSONLeadingObjectScanner('{').splitLeadingObject(rest);
        if (!split) return {Extent::Kind::needMore};
        return closeAfterBody(p + split->object.size());
      }
      if (rest.starts_with("<function=")) {
        const auto scan = QwenXMLPayloadScanner::scan(rest, false);
        if (scan.kind == QwenXMLPayloadScanner::ScanResult::Kind::complete) return closeAfterBody(p + scan.payload.end);
        if (scan.kind == QwenXMLPayloadScanner::ScanResult::Kind::malformed) {
          return {Extent::Kind::malformed, p + scan.consumed};
        }
        return {Extent::Kind::needMore};
      }
      if (std::string_view("<function=").starts_with(rest)) return {Extent::Kind::needMore};
      return lookFor(frameClose, p);
    }
    case ExplicitKind::gemma4: {
      const auto brace = gemmaScanner_.firstTopLevelIndex('{', text);
      const auto groupEnd = brace ? gemmaScanner_.endOfGroup(text, *brace) : std::nullopt;
      if (!groupEnd) return lookFor("<tool_call|>", 0);
      const std::size_t close = text.find("<tool_call|>", *groupEnd);
      if (close == npos) return {Extent::Kind::needMore};
      return {Extent::Kind::complete, close + 12};
    }
    case ExplicitKind::qwenFunction: {
      const auto scan = QwenXMLPayloadScanner::scan(text, false);
      if (scan.kind == QwenXMLPayloadScanner::ScanResult::Kind::complete) {
        return {Extent::Kind::complete, scan.payload.end};
      }
      if (scan.kind == QwenXMLPayloadScanner::ScanResult::Kind::malformed) {
        return {Extent::Kind::malformed, scan.consumed};
      }
      return {Extent::Kind::needMore};
    }
    case ExplicitKind::mistral: {
      const std::size_t brace = text.find('{');
      if (brace == npos) return {Extent::Kind::needMore};
      const auto split = JSONLeadingObjectScanner('{').splitLeadingObject(text.substr(brace));
      if (!split) return {Extent::Kind::needMore};
      return {Extent::Kind::complete, brace + split->object.size()};
    }
  }
  return {Extent::Kind::needMore};
}

std::optional<ToolCall> TextToolCallRecoveryScanner::recoverExplicit(std::string_view text, ExplicitKind kind,
                                                                     bool allowMissingOuterEnd) const {
  std::optional<ToolCall> call;
  switch (kind) {
    case ExplicitKind::toolCallFrame:
      if (allowMissingOuterEnd || text.find("</tool_call>") != npos) call = framedParser_.parse(text, tools_);
      break;
    case ExplicitKind::gemma4:
      if (allowMissingOuterEnd || text.find("<tool_call|>") != npos) call = gemmaParser_.parse(text, tools_);
      break;
    case ExplicitKind::qwenFunction:
      call = QwenXMLPayloadScanner::parseCanonical(text, tools_, allowMissingOuterEnd);
      break;
    case ExplicitKind::mistral:
      call = parseMistralStyle(text, std::nullopt);
      break;
  }
  if (call && !allowedToolNames_.contains(call->function.name)) return std::nullopt;
  return call;
}

std::optional<std::string> TextToolCallRecoveryScanner::extractToolName(std::string_view text,
                                                                        ExplicitKind kind) const {
  const auto xmlFunctionName = [](std::string_view source) -> std::optional<std::string> {
    const std::size_t start = source.find("<function=");
    if (start == npos) return std::nullopt;
    const std::size_t end = source.find('>', start + 10);
    if (end == npos || end == start + 10) return std::nullopt;
    const std::string_view name = source.substr(start + 10, end - start - 10);
    for (const auto& codePoint : platform::unicode::codePoints(name)) {
      if (platform::unicode::isWhitespace(codePoint.value)) return std::nullopt;
    }
    return std::string(name);
  };
  switch (kind) {
    case ExplicitKind::toolCallFrame: {
      const std::string_view rest = trimWhitespace(text.size() > 11 ? text.substr(11) : std::string_view());
      if (rest.starts_with('{')) {
        const auto split = JSONLeadingObjectScanner('{').splitLeadingObject(rest);
        const auto object = split ? parseJSONText(split->object) : std::nullopt;
        if (object && object->is_object() && object->contains("name") && (*object)["name"].is_string()) {
          return (*object)["name"].get<std::string>();
        }
        return std::nullopt;
      }
      if (rest.starts_with("<function=")) return xmlFunctionName(rest);
      return std::nullopt;
    }
    case ExplicitKind::gemma4: {
      const std::size_t call = text.find("call:");
      if (call == npos) return std::nullopt;
      const std::size_t brace = text.find('{', call + 5);
      if (brace == npos) return std::nullopt;
      const std::string_view name = trimWhitespace(text.substr(call + 5, brace - call - 5));
      if (name.empty()) return std::nullopt;
      return std::string(name);
    }
    case ExplicitKind::qwenFunction:
      return xmlFunctionName(text);
    case ExplicitKind::mistral: {
      std::string_view rest = trimWhitespace(text);
      if (rest.starts_with("[TOOL_CALLS]")) rest = trimWhitespace(rest.substr(12));
      std::size_t end = rest.find("[ARGS]");
      if (end == npos) end = rest.find('{');
      if (end == npos) end = rest.find("[CALL_ID]");
      const std::string_view name = trimWhitespace(rest.substr(0, end));
      if (name.empty()) return std::nullopt;
      return std::string(name);
    }
  }
  return std::nullopt;
}

}  // namespace zizezuderar
