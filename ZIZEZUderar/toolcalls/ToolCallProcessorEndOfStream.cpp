// How a ToolCallProcessor settles what it still holds when generation ends.
#include "ZIZEZUderar/toolcalls/ToolCallProcessor.h"

#include "ZIZEZUderar/toolcalls/StructuredTextScanner.h"

namespace zizezuderar {

namespace {

constexpr std::string_view mistralMarker = "[TOOL_CALLS]";

}  // namespace

std::optional<std::string> ToolCallProcessor::processEOS(bool returnBufferedText) {
  std::optional<std::string> flushed;
  if (recoveryScanner_) flushed = processRecoveryOutputs(recoveryScanner_->finish());
  const std::optional<std::string> residual = processNativeEOS(returnBufferedText);
  const std::string joined = flushed.value_or("") + residual.value_or("");
  if (joined.empty()) return std::nullopt;
  return joined;
}

std::vector<ToolCallProcessor::Output> ToolCallProcessor::processEOSOutputs() {
  orderedOutputEnabled_ = true;
  // In ordered mode everything the scanner releases is already queued.
  if (recoveryScanner_) processRecoveryOutputs(recoveryScanner_->finish());
  if (format_ == ToolCallFormat::lfm2) {
    if (auto outputs = processLFM2EOSOutputs()) return std::move(*outputs);
  }
  if (format_ == ToolCallFormat::mistral) {
    if (auto outputs = processMistralEOSOutputs()) return std::move(*outputs);
  }
  const std::size_t queued = orderedOutputQueue_.size();
  const std::optional<std::string> text = processNativeEOS(true);
  if (orderedOutputQueue_.size() == queued && text) recordResponse(stripProtocolSpans(visiblePart(*text)));
  drainToolCalls();
  drainRejectedToolCalls();
  return takeQueue();
}

std::optional<std::string> ToolCallProcessor::processNativeEOS(bool returnBufferedText) {
  const State state = state_;
  const bool explicitMarker = hasExplicitInlineMarker_;
  std::string residual = std::move(toolCallBuffer_);
  toolCallBuffer_.clear();
  state_ = State::normal;
  hasExplicitInlineMarker_ = false;
  if (state == State::normal || state == State::quarantiningOversizedToolCall || residual.empty()) return std::nullopt;

  const std::vector<ToolCall> calls = parser_->parseEOS(residual, tools_);
  for (const ToolCall& call : calls) appendToolCall(call, residual);
  if (!calls.empty()) return std::nullopt;
  if (recoveryScanner_) {
    const std::vector<ToolCall> recovered = recoveryScanner_->recoverEOSPayloads(residual);
    std::vector<bool> accepted;
    for (const ToolCall& call : recovered) accepted.push_back(appendToolCall(call, residual));
    collectRecoveryEvents(accepted);
    if (!recovered.empty()) return std::nullopt;
  }
  if (auto reason = rejectionReasonForResidual(residual, state, explicitMarker)) {
    recordRejection(*reason, std::nullopt, std::nullopt, residual);
    return std::nullopt;
  }
  if (!returnBufferedText) return std::nullopt;
  return residual;
}

std::optional<RejectedToolCall::Reason> ToolCallProcessor::rejectionReasonForResidual(std::string_view residual,
                                                                                      State state,
                                                                                      bool explicitInlineMarker) const {
  using Reason = RejectedToolCall::Reason;
  const auto objectTest = [&]() -> Reason {
    if (!jsonObjectScanner_.splitLeadingObject(residual)) return Reason::incompleteOutput;
    return classifyCompletePayload(residual);
  };
  const auto bareJSONTest = [&]() -> std::optional<Reason> {
    if (!inspectJSONToolIntent(residual)) return std::nullopt;
    return objectTest();
  };
  switch (state) {
    case State::normal:
      return std::nullopt;
    case State::potentialToolCall:
      if (!startTag_ || !protocolMarkerAttempt(residual, *startTag_)) return std::nullopt;
      return partialMatch(residual, *startTag_) ? Reason::incompleteOutput : Reason::malformedSyntax;
    case State::collectingToolCall:
      if (!startTag_) return explicitInlineMarker ? std::optional<Reason>(objectTest()) : bareJSONTest();
      if (!endTag_) return Reason::incompleteOutput;
      if (residual.find(*endTag_) != std::string_view::npos) return classifyCompletePayload(residual);
      return Reason::incompleteOutput;
    case State::collectingJSONToolCall:
      return bareJSONTest();
    case State::quarantiningOversizedToolCall:
      return Reason::resourceLimitExceeded;
  }
  return std::nullopt;
}

std::optional<std::vector<ToolCallProcessor::Output>> ToolCallProcessor::processMistralEOSOutputs() {
  if (state_ != State::potentialToolCall && state_ != State::collectingToolCall &&
      state_ != State::collectingJSONToolCall) {
    return std::nullopt;
  }
  if (toolCallBuffer_.empty()) return std::nullopt;
  std::string remaining = std::move(toolCallBuffer_);
  toolCallBuffer_.clear();
  std::string residual;
  if (!remaining.starts_with(mistralMarker)) {
    residual = std::move(remaining);
  } else {
    while (true) {
      const std::size_t brace = remaining.find('{');
      const auto split = brace == std::string::npos
                             ? std::nullopt
                             : jsonObjectScanner_.splitLeadingObject(std::string_view(remaining).substr(brace));
      if (!split) {
        recordRejection(RejectedToolCall::Reason::incompleteOutput, std::nullopt, std::nullopt, remaining);
        break;
      }
      const std::string segment = remaining.substr(0, brace + split->object.size());
      if (auto call = parser_->parse(segment, tools_)) {
        appendToolCall(*call, segment);
      } else if (auto recovered = recoveryScanner_ ? recoveryScanner_->recoverCompletePayload(segment, false)
                                                     : std::nullopt) {
        collectRecoveryEvents({appendToolCall(*recovered, segment)});
      } else {
        recordRejection(classifyCompletePayload(segment), std::nullopt, std::nullopt, segment);
      }
      if (!split->trailing.starts_with(mistralMarker)) {
        residual = split->trailing;
        break;
      }
      remaining = split->trailing;
    }
  }
  state_ = State::normal;
  hasExplicitInlineMarker_ = false;
  if (!residual.empty()) recordEOSResidualOutputs(residual);
  drainToolCalls();
  drainRejectedToolCalls();
  return takeQueue();
}

std::optional<std::vector<ToolCallProcessor::Output>> ToolCallProcessor::processLFM2EOSOutputs() {
  if (state_ != State::potentialToolCall && state_ != State::collectingToolCall &&
      state_ != State::collectingJSONToolCall) {
    return std::nullopt;
  }
  if (toolCallBuffer_.empty() || !startTag_) return std::nullopt;
  // Quotes are honoured when the call list's brackets are matched.
  static const StructuredTextScanner listScanner({'\'', '"'});
  const std::string buffer = std::move(toolCallBuffer_);
  toolCallBuffer_.clear();
  std::string_view remaining = buffer;
  std::string_view residual;
  while (true) {
    const std::size_t tag = remaining.find(*startTag_);
    if (tag == std::string_view::npos) {
      residual = remaining;
      break;
    }
    recordEOSResidualOutputs(remaining.substr(0, tag));
    const std::string_view afterTag = remaining.substr(tag + startTag_->size());
    const auto open = listScanner.firstTopLevelIndex('[', afterTag);
    const auto close = open ? listScanner.endOfGroup(afterTag, *open) : std::nullopt;
    if (!close) {
      recordRejection(RejectedToolCall::Reason::incompleteOutput, std::nullopt, std::nullopt, remaining.substr(tag));
      break;
    }
    const std::string_view segment = remaining.substr(tag, startTag_->size() + *close + 1);
    if (auto call = parser_->parse(segment, tools_)) {
      appendToolCall(*call, segment);
    } else {
      recordRejection(classifyCompletePayload(segment), std::nullopt, std::nullopt, segment);
    }
    remaining = afterTag.substr(*close + 1);
  }
  state_ = State::normal;
  hasExplicitInlineMarker_ = false;
  if (!residual.empty()) recordEOSResidualOutputs(residual);
  drainToolCalls();
  drainRejectedToolCalls();
  return takeQueue();
}

void ToolCallProcessor::recordEOSResidualOutputs(std::string_view residual) {
  while (startTag_) {
    const std::optional<std::string> attempt = protocolMarkerAttempt(residual, *startTag_);
    const std::size_t at = attempt ? residual.find(*attempt) : std::string_view::npos;
    if (at == std::string_view::npos) break;
    recordResponse(stripProtocolSpans(visiblePart(residual.substr(0, at))));
    recordRejection(RejectedToolCall::Reason::malformedSyntax, std::nullopt, std::nullopt, *attempt);
    residual = residual.substr(at + attempt->size());
  }
  recordResponse(stripProtocolSpans(visiblePart(residual)));
}

std::string ToolCallProcessor::visiblePart(std::string_view text) const {
  if (!startTag_) return std::string(text);
  std::size_t searchFrom = 0;
  while (true) {
    const std::size_t start = text.find(*startTag_, searchFrom);
    if (start == std::string_view::npos) return std::string(text);
    if (!endTag_) return std::string(text.substr(0, start));
    const std::size_t end = text.find(*endTag_, start + startTag_->size());
    if (end == std::string_view::npos) return std::string(text.substr(0, start));
    searchFrom = end + endTag_->size();
  }
}

}  // namespace zizezuderar
