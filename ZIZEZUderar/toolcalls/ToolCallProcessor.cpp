#include "ZIZEZUderar/toolcalls/ToolCallProcessor.h"

#include "ZIZEZUderar/toolcalls/ToolArgumentNormalization.h"
#include "ZIZEZUderar/toolcalls/ToolCallFrameScanner.h"
#include "ZIZEZUderar/toolcalls/ToolSchemaValidator.h"
#include "ZIZEZUderar/toolcalls/ToolValueHelpers.h"
#include "platform/ids/Uuid.h"
#include "platform/unicode/CaseMapping.h"
#include "platform/unicode/Graphemes.h"

#include <algorithm>

namespace zizezuderar {

namespace {

constexpr std::string_view pythonTag = "<|python_tag|>";

std::optional<std::set<std::string>> allowedNames(const ToolList& tools) {
  const auto names = declaredToolNames(tools);
  if (!names) return std::nullopt;
  return std::set<std::string>(names->begin(), names->end());
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }
bool contains(std::string_view text, char c) { return text.find(c) != std::string_view::npos; }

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

// Absent parts count as empty; an empty join is nothing.
std::optional<std::string> combine(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  std::string joined = a.value_or("") + b.value_or("");
  if (joined.empty()) return std::nullopt;
  return joined;
}

std::optional<std::string> nonEmpty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

ToolCallProcessor::ToolCallProcessor(ToolCallFormat format, ToolList tools, ToolCallPolicy policy)
    : validationPolicy_(policy.validation),
      format_(format),
      parser_(createParser(format)),
      startTag_(parser_->startTag()),
      endTag_(parser_->endTag()),
      tools_(std::move(tools)),
      allowedToolNames_(allowedNames(tools_)),
      supportsBareJSONFallback_(parser_->supportsBareJSON()),
      namedJSONScanner_(parser_->supportsMarkerlessNamedJSON() && allowedToolNames_
                            ? NamedJSONCallScanner::make(*allowedToolNames_)
                            : std::nullopt),
      recoveryScanner_(TextToolCallRecoveryScanner::make(format, policy.recovery, tools_, allowedToolNames_)) {}

// --- results ----------------------------------------------------------------

void ToolCallProcessor::recordResponse(std::string_view text) {
  if (orderedOutputEnabled_ && !text.empty()) orderedOutputQueue_.emplace_back(Response{std::string(text)});
}

void ToolCallProcessor::recordRejection(RejectedToolCall::Reason reason, std::optional<std::string> toolName,
                                        std::optional<std::string> callID, std::string_view rawText,
                                        std::optional<std::string> detail) {
  RejectedToolCall rejection =
      RejectedToolCall::make(reason, format_, std::move(toolName), std::move(callID), rawText,
                             detail ? std::move(detail) : std::string(RejectedToolCall::standardDetail(reason)));
  ++rejectedToolCallCount_;
  if (orderedOutputEnabled_) orderedOutputQueue_.emplace_back(rejection);
  rejectedToolCalls_.push_back(std::move(rejection));
}

std::vector<ToolCallProcessor::Output> ToolCallProcessor::takeQueue() {
  std::vector<Output> outputs = std::move(orderedOutputQueue_);
  orderedOutputQueue_.clear();
  return outputs;
}

std::string ToolCallProcessor::uniqueCallID(const std::optional<std::string>& proposed) {
  if (proposed && !proposed->empty() && emittedToolCallIDs_.insert(*proposed).second) return *proposed;
  while (true) {
    std::string hex = platform::ids::Uuid::random().text();
    hex.erase(std::remove(hex.begin(), hex.end(), '-'), hex.end());
    std::string id =
        format_ == ToolCallFormat::mistral ? hex.substr(0, 9) : "call_" + platform::unicode::lowercased(hex);
    if (emittedToolCallIDs_.insert(id).second) return id;
  }
}

bool ToolCallProcessor::appendToolCall(const ToolCall& call, std::string_view rawText) {
  if (allowedToolNames_ && !allowedToolNames_->contains(call.function.name)) {
    recordRejection(RejectedToolCall::Reason::undeclaredTool, call.function.name, call.id, rawText);
    return false;
  }
  ToolCall accepted = ToolArgumentNormalization::normalize(call, tools_);
  if (validationPolicy_ == ToolCallValidationPolicy::strict) {
    const auto verdict = ToolSchemaValidator::validate(accepted.function.arguments, accepted.function.name, tools_);
    if (verdict.kind == ToolSchemaValidator::Result::Kind::invalid) {
      recordRejection(RejectedToolCall::Reason::invalidArguments, accepted.function.name, accepted.id, rawText,
                      ToolSchemaValidator::describe(verdict.violations, 3));
      return false;
    }
  }
  accepted.id = uniqueCallID(accepted.id);
  if (orderedOutputEnabled_) orderedOutputQueue_.emplace_back(accepted);
  toolCalls_.push_back(std::move(accepted));
  return true;
}

void ToolCallProcessor::collectRecoveryEvents(const std::vector<bool>& acceptedCandidates) {
  if (!recoveryScanner_) return;
  std::vector<ToolCallRecoveryEvent> events = recoveryScanner_->takeEvents();
  for (std::size_t k = 0; k < events.size() && k < acceptedCandidates.size(); ++k) {
    if (!acceptedCandidates[k]) continue;
    recoveryEvents_.push_back(std::move(events[k]));
    ++recoveredToolCallCount_;
  }
}

std::vector<ToolCall> ToolCallProcessor::drainToolCalls() {
  std::vector<ToolCall> calls = std::move(toolCalls_);
  toolCalls_.clear();
  return calls;
}

std::vector<RejectedToolCall> ToolCallProcessor::drainRejectedToolCalls() {
  std::vector<RejectedToolCall> rejections = std::move(rejectedToolCalls_);
  rejectedToolCalls_.clear();
  return rejections;
}

std::vector<ToolCallRecoveryEvent> ToolCallProcessor::drainRecoveryEvents() {
  std::vector<ToolCallRecoveryEvent> events = std::move(recoveryEvents_);
  recoveryEvents_.clear();
  return events;
}

bool ToolCallProcessor::canEndForSteering() const {
  return state_ == State::normal && toolCallBuffer_.empty() && orderedOutputQueue_.empty() && toolCalls_.empty() &&
         rejectedToolCallCount_ == 0 && (!recoveryScanner_ || recoveryScanner_->isIdle());
}

// --- chunks -----------------------------------------------------------------

std::optional<std::string> ToolCallProcessor::processChunk(std::string_view chunk) {
  if (recoveryScanner_) {
    if (!recoveryScanner_->consumeIfPassThrough(chunk)) return processRecoveryOutputs(recoveryScanner_->process(chunk));
    if (state_ == State::normal && (!startTag_ || startTag_->front() == '<' || startTag_->front() == '[')) {
      recordResponse(chunk);
      return std::string(chunk);
    }
  }
  return processNativeChunk(chunk);
}

std::optional<std::string> ToolCallProcessor::processRecoveryOutputs(
    const std::vector<TextToolCallRecoveryScanner::Output>& outputs) {
  using Kind = TextToolCallRecoveryScanner::Output::Kind;
  std::optional<std::string> result;
  bool producedText = false;
  std::vector<bool> accepted;
  for (const auto& output : outputs) {
    switch (output.kind) {
      case Kind::text:
        producedText = true;
        result = combine(result, processNativeChunk(output.text));
        break;
      case Kind::protectedText:
        producedText = true;
        recordResponse(output.text);
        result = combine(result, output.text);
        break;
      case Kind::toolCall:
        accepted.push_back(appendToolCall(*output.call, output.text));
        break;
      case Kind::rejected:
        recordRejection(output.reason, output.toolName, std::nullopt, output.text);
        break;
    }
  }
  collectRecoveryEvents(accepted);
  return producedText ? result : std::nullopt;
}

std::vector<ToolCallProcessor::Output> ToolCallProcessor::processChunkOutputs(std::string_view chunk) {
  orderedOutputEnabled_ = true;
  const std::size_t queued = orderedOutputQueue_.size();
  const std::optional<std::string> text = processChunk(chunk);
  if (orderedOutputQueue_.size() == queued && text) recordResponse(stripProtocolSpans(*text));
  drainToolCalls();
  drainRejectedToolCalls();
  return takeQueue();
}

std::optional<std::string> ToolCallProcessor::processNativeChunk(std::string_view chunk) {
  if (state_ == State::normal && namedJSONScanner_) {
    const NamedJSONCallScanner::Scan scan = namedJSONScanner_->scan(chunk);
    if (scan.kind == NamedJSONCallScanner::Scan::Kind::complete) {
      const std::size_t end = static_cast<std::size_t>(scan.arguments.data() - chunk.data()) + scan.arguments.size();
      const std::string_view callText = chunk.substr(0, end);
      if (auto call = parser_->parse(callText, tools_)) {
        appendToolCall(*call, callText);
        if (end == chunk.size()) return std::nullopt;
        return processNativeChunk(chunk.substr(end));
      }
    }
  }
  if (!startTag_) return processInlineChunk(chunk);
  return processTaggedChunk(chunk);
}

std::optional<std::string> ToolCallProcessor::processInlineChunk(std::string_view chunk) {
  const auto settleCompleteObject = [this]() -> std::optional<std::string> {
    const std::string payload = std::move(toolCallBuffer_);
    const bool rejected = rejectInlinePayloadIfNeeded(payload, hasExplicitInlineMarker_);
    toolCallBuffer_.clear();
    state_ = State::normal;
    hasExplicitInlineMarker_ = false;
    if (rejected) return std::nullopt;
    recordResponse(payload);
    return payload;
  };

  switch (state_) {
    case State::normal: {
      const std::size_t brace = chunk.find('{');
      if (brace == std::string_view::npos) {
        if (contains(chunk, pythonTag)) hasExplicitInlineMarker_ = true;
        recordResponse(stripProtocolSpans(chunk));
        return std::string(chunk);
      }
      const std::string_view prefix = chunk.substr(0, brace);
      toolCallBuffer_ = std::string(chunk.substr(brace));
      state_ = State::collectingToolCall;
      hasExplicitInlineMarker_ = hasExplicitInlineMarker_ || contains(prefix, pythonTag);
      const std::string cleanedPrefix = removingAll(prefix, pythonTag);
      if (auto call = parser_->parse(toolCallBuffer_, tools_)) {
        recordResponse(cleanedPrefix);
        appendToolCall(*call, std::string(prefix) + toolCallBuffer_);
        toolCallBuffer_.clear();
        state_ = State::normal;
        hasExplicitInlineMarker_ = false;
        return nonEmpty(cleanedPrefix);
      }
      if (jsonObjectScanner_.splitLeadingObject(toolCallBuffer_)) {
        recordResponse(cleanedPrefix);
        return combine(nonEmpty(cleanedPrefix), settleCompleteObject());
      }
      recordResponse(cleanedPrefix);
      return nonEmpty(cleanedPrefix);
    }
    case State::potentialToolCall:
    case State::collectingToolCall:
    case State::collectingJSONToolCall:
      toolCallBuffer_.append(chunk);
      if (toolCallBuffer_.size() > maximumToolCallBufferByteCount) {
        rejectOversizedNativeBuffer();
        return std::nullopt;
      }
      if (auto call = parser_->parse(toolCallBuffer_, tools_)) {
        appendToolCall(*call, toolCallBuffer_);
        toolCallBuffer_.clear();
        state_ = State::normal;
        hasExplicitInlineMarker_ = false;
        return std::nullopt;
      }
      if (jsonObjectScanner_.splitLeadingObject(toolCallBuffer_)) return settleCompleteObject();
      return std::nullopt;
    case State::quarantiningOversizedToolCall:
      return std::nullopt;
  }
  return std::nullopt;
}

ToolCallProcessor::TaggedStartMode ToolCallProcessor::taggedStartMode(std::string_view chunk, char startChar) const {
  const std::size_t tagAt = chunk.find(startChar);
  if (!supportsBareJSONFallback_) return tagAt == std::string_view::npos ? TaggedStartMode::plainText
                                                                         : TaggedStartMode::protocolTag;
  const std::size_t braceAt = chunk.find('{');
  if (tagAt == std::string_view::npos && braceAt == std::string_view::npos) return TaggedStartMode::plainText;
  if (tagAt == std::string_view::npos) return TaggedStartMode::bareJSON;
  if (braceAt == std::string_view::npos || braceAt > tagAt) return TaggedStartMode::protocolTag;
  return jsonObjectScanner_.evaluatePrefix(chunk, braceAt) == JSONLeadingObjectScanner::PrefixState::notObject
             ? TaggedStartMode::protocolTag
             : TaggedStartMode::bareJSON;
}

std::optional<std::string> ToolCallProcessor::processTaggedChunk(std::string_view chunk) {
  const std::string& startTag = *startTag_;
  const char startChar = startTag.front();
  std::optional<TaggedStartMode> mode;
  if (state_ == State::normal) {
    mode = taggedStartMode(chunk, startChar);
    if (*mode == TaggedStartMode::plainText) {
      recordResponse(chunk);
      return std::string(chunk);
    }
  }
  if (state_ == State::quarantiningOversizedToolCall) return std::nullopt;
  toolCallBuffer_.append(chunk);

  std::optional<std::string> released;
  switch (state_) {
    case State::normal: {
      const char cut = *mode == TaggedStartMode::protocolTag ? startChar : '{';
      const std::size_t at = toolCallBuffer_.find(cut);
      std::optional<std::string> leading = nonEmpty(toolCallBuffer_.substr(0, at));
      toolCallBuffer_.erase(0, at);
      if (*mode == TaggedStartMode::bareJSON) {
        state_ = State::collectingJSONToolCall;
        return processCollectingJSONToolCall(startTag, startChar, leading);
      }
      state_ = State::potentialToolCall;
      released = scanTaggedStart(startTag, startChar, leading);
      break;
    }
    case State::potentialToolCall:
      released = scanTaggedStart(startTag, startChar, std::nullopt);
      break;
    case State::collectingToolCall:
      return collectTaggedFrame(startTag, startChar, false, chunk.size(), std::nullopt);
    case State::collectingJSONToolCall:
      return processCollectingJSONToolCall(startTag, startChar, std::nullopt);
    case State::quarantiningOversizedToolCall:
      return std::nullopt;
  }
  if (toolCallBuffer_.starts_with(startTag)) {
    state_ = State::collectingToolCall;
    return collectTaggedFrame(startTag, startChar, true, chunk.size(), released);
  }
  return released;
}

std::optional<std::string> ToolCallProcessor::scanTaggedStart(const std::string& startTag, char startChar,
                                                              const std::optional<std::string>& leadingText) {
  std::string result = leadingText.value_or("");
  if (leadingText) recordResponse(*leadingText);
  const std::string buffer = std::move(toolCallBuffer_);
  toolCallBuffer_.clear();
  const std::string_view scanned = buffer;
  std::size_t emitAt = 0;
  bool attemptSeen = false;

  const auto release = [&](std::size_t end) {
    const std::string_view piece = scanned.substr(emitAt, end - emitAt);
    const std::string stripped = stripProtocolSpans(piece);
    recordResponse(stripped);
    result += attemptSeen ? stripped : std::string(piece);
  };

  std::size_t t = 0;
  while (t < scanned.size()) {
    const std::string_view rest = scanned.substr(t);
    if ((rest.size() < startTag.size() && std::string_view(startTag).starts_with(rest)) || rest.starts_with(startTag)) {
      release(t);
      toolCallBuffer_ = std::string(rest);
      return nonEmpty(std::move(result));
    }
    std::size_t e = scanned.find(startChar, t + 1);
    if (e == std::string_view::npos) e = scanned.size();
    if (auto attempt = protocolMarkerAttempt(scanned.substr(t, e - t), startTag)) {
      release(t);
      recordRejection(RejectedToolCall::Reason::malformedSyntax, std::nullopt, std::nullopt, *attempt);
      emitAt = t + attempt->size();
      attemptSeen = true;
    }
    t = e;
  }
  release(scanned.size());
  state_ = State::normal;
  return nonEmpty(std::move(result));
}

std::optional<std::string> ToolCallProcessor::collectTaggedFrame(const std::string& startTag, char startChar,
                                                                 bool isNewFrame, std::size_t chunkByteCount,
                                                                 std::optional<std::string> released) {
  if (toolCallBuffer_.size() > maximumToolCallBufferByteCount) {
    rejectOversizedNativeBuffer();
    return released;
  }
  if (!endTag_) return released;
  if (!isNewFrame && !ToolCallFrameScanner::markerMayHaveArrived(*endTag_, toolCallBuffer_, chunkByteCount)) {
    return std::nullopt;
  }
  std::optional<std::size_t> frameEnd;
  if (usesStructuralToolCallFrame()) {
    frameEnd = ToolCallFrameScanner::frameEnd(toolCallBuffer_);
  } else if (const std::size_t found = toolCallBuffer_.find(*endTag_, startTag.size()); found != std::string::npos) {
    frameEnd = found + endTag_->size();
  }
  if (!frameEnd) return released;

  const std::string payload = toolCallBuffer_.substr(0, *frameEnd);
  const std::string rest = toolCallBuffer_.substr(*frameEnd);
  toolCallBuffer_.clear();
  state_ = State::normal;
  if (auto call = parser_->parse(payload, tools_)) {
    appendToolCall(*call, payload);
  } else if (auto recovered = recoveryScanner_ ? recoveryScanner_->recoverCompletePayload(payload, false)
                                                 : std::nullopt) {
    collectRecoveryEvents({appendToolCall(*recovered, payload)});
  } else {
    recordRejection(classifyCompletePayload(payload), std::nullopt, std::nullopt, payload);
  }
  if (contains(rest, startChar) || (supportsBareJSONFallback_ && contains(rest, '{'))) {
    return combine(released, processChunk(rest));
  }
  if (rest.empty()) return released;
  recordResponse(rest);
  return combine(released, rest);
}

std::optional<std::string> ToolCallProcessor::processCollectingJSONToolCall(
    const std::string& startTag, char startChar, const std::optional<std::string>& leadingText) {
  const std::string leading = leadingText.value_or("");
  if (toolCallBuffer_.size() > maxJSONFallbackBufferLength &&
      platform::unicode::graphemeCount(toolCallBuffer_) > maxJSONFallbackBufferLength) {
    // An oversized bare object is released as text, not rejected.
    std::string text = leading + toolCallBuffer_;
    toolCallBuffer_.clear();
    state_ = State::normal;
    recordResponse(stripProtocolSpans(text));
    return text;
  }
  if (jsonObjectScanner_.evaluatePrefix(toolCallBuffer_) == JSONLeadingObjectScanner::PrefixState::notObject) {
    std::string text = std::move(toolCallBuffer_);
    toolCallBuffer_.clear();
    state_ = State::normal;
    if (contains(text, startTag)) {
      recordResponse(leading);
      return combine(leadingText, processChunk(text));
    }
    text = leading + text;
    recordResponse(stripProtocolSpans(text));
    return text;
  }
  const auto split = jsonObjectScanner_.splitLeadingObject(toolCallBuffer_);
  recordResponse(leading);
  if (!split) return nonEmpty(leading);

  toolCallBuffer_.clear();
  state_ = State::normal;
  const bool trailingMayHoldMore = contains(split->trailing, startChar) || contains(split->trailing, '{');
  if (auto call = parser_->parse(split->object, tools_)) {
    appendToolCall(*call, split->object);
    if (split->trailing.empty()) return nonEmpty(leading);
    if (trailingMayHoldMore) return combine(nonEmpty(leading), processChunk(split->trailing));
    recordResponse(split->trailing);
    return leading + split->trailing;
  }
  const bool rejected = rejectBareJSONPayloadIfNeeded(split->object);
  if (trailingMayHoldMore) {
    if (!rejected) recordResponse(split->object);
    return combine(combine(nonEmpty(leading), rejected ? std::nullopt : nonEmpty(split->object)),
                   processChunk(split->trailing));
  }
  const std::string visible = (rejected ? std::string() : split->object) + split->trailing;
  recordResponse(visible);
  return nonEmpty(leading + visible);
}

}  // namespace zizezuderar
