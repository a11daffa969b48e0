// Streaming extraction of tool calls from the response text of one
// generation. Response text arrives in chunks of any size; the processor
// turns it into an ordered stream of response text, accepted tool calls and
// rejected tool calls.
//
// The dialect's parser fixes how a call looks. Calls may appear between a
// start and an end tag (tagged mode), after a start tag that has no end tag
// (up to the end of the stream), as a JSON object with no tag for a parser
// without a start tag (inline mode, optionally after "<|python_tag|>"), or as
// a bare JSON object in a tagged dialect that allows it, or as a declared
// tool's name directly followed by a JSON object in a dialect that allows
// that. Text that may begin
// a call is held back until it is decided; text that only looked like a call
// is released as response text, without protocol markers. A payload that
// the dialect's parser refuses may still be recovered when it holds a call
// of a declared tool written in another dialect (unless the policy disables
// recovery).
//
// A call is accepted only when its tool is declared (any name is accepted
// when no tool definitions were given); its arguments are normalised against
// the tool's schema and, under strict validation, checked against it; every
// accepted call gets an identifier unique within the generation. Whatever looked like a call and
// cannot be accepted becomes a RejectedToolCall with a reason and its fixed
// message. Payloads are bounded: 65536 UTF-8 bytes for tagged and inline
// payloads (an oversized one is rejected once and the rest of the stream is
// dropped), 32768 characters for a bare JSON object (released as text).
//
// Two ways to drive it: the ordered pair processChunkOutputs /
// processEOSOutputs, or the plain pair processChunk / processEOS with the
// drains; once an ordered call was made, outputs keep being queued. Calling
// order: any number of chunks, then one end-of-stream call. One processor
// serves one generation and is driven by one caller at a time; nothing here
// throws.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ZIZEZUderar/toolcalls/JSONLeadingObjectScanner.h"
#include "ZIZEZUderar/toolcalls/NamedJSONCallScanner.h"
#include "ZIZEZUderar/toolcalls/RejectedToolCall.h"
#include "ZIZEZUderar/toolcalls/TextToolCallRecoveryScanner.h"
#include "ZIZEZUderar/toolcalls/ToolCall.h"
#include "ZIZEZUderar/toolcalls/ToolCallParser.h"
#include "ZIZEZUderar/toolcalls/ToolCallPolicy.h"

namespace zizezuderar {

class ToolCallProcessor {
 public:
  struct Response {
    std::string text;
    bool operator==(const Response&) const = default;
  };
  // One result, in stream order; a response is never empty.
  using Output = std::variant<Response, ToolCall, RejectedToolCall>;

  static constexpr std::size_t maxJSONFallbackBufferLength = 32768;
  static constexpr std::size_t maximumToolCallBufferByteCount = 65536;

  ToolCallProcessor(ToolCallFormat format, ToolList tools, ToolCallPolicy policy = {});
  ToolCallProcessor(const ToolCallProcessor&) = delete;
  ToolCallProcessor& operator=(const ToolCallProcessor&) = delete;

  // The text that may be shown now, or nothing; calls are kept for the
  // drains.
  std::optional<std::string> processChunk(std::string_view chunk);
  // The outputs this chunk produced, in stream order.
  std::vector<Output> processChunkOutputs(std::string_view chunk);

  // End of stream: settles whatever is still buffered. With
  // `returnBufferedText` false the residual of the buffer is never returned.
  std::optional<std::string> processEOS(bool returnBufferedText = false);
  std::vector<Output> processEOSOutputs();

  std::vector<ToolCall> drainToolCalls();
  std::vector<RejectedToolCall> drainRejectedToolCalls();
  std::vector<ToolCallRecoveryEvent> drainRecoveryEvents();

  // True when nothing of a tool call is pending and no call was rejected
  // since construction.
  bool canEndForSteering() const;

  ToolCallFormat format() const noexcept { return format_; }
  const std::vector<ToolCall>& toolCalls() const noexcept { return toolCalls_; }
  void setToolCalls(std::vector<ToolCall> calls) { toolCalls_ = std::move(calls); }
  const std::vector<RejectedToolCall>& rejectedToolCalls() const noexcept { return rejectedToolCalls_; }
  std::size_t rejectedToolCallCount() const noexcept { return rejectedToolCallCount_; }
  const std::vector<ToolCallRecoveryEvent>& recoveryEvents() const noexcept { return recoveryEvents_; }
  std::size_t recoveredToolCallCount() const noexcept { return recoveredToolCallCount_; }

 private:
  enum class State { normal, potentialToolCall, collectingToolCall, collectingJSONToolCall, quarantiningOversizedToolCall };
  enum class TaggedStartMode { plainText, protocolTag, bareJSON };

  // An attempted JSON tool call and why it fails.
  struct JSONToolIntent {
    RejectedToolCall::Reason reason;
    std::optional<std::string> toolName;
    std::optional<std::string> callID;
  };

  // Streaming (ToolCallProcessor.cpp).
  std::optional<std::string> processNativeChunk(std::string_view chunk);
  std::optional<std::string> processInlineChunk(std::string_view chunk);
  std::optional<std::string> processTaggedChunk(std::string_view chunk);
  TaggedStartMode taggedStartMode(std::string_view chunk, char startChar) const;
  std::optional<std::string> scanTaggedStart(const std::string& startTag, char startChar,
                                             const std::optional<std::string>& leadingText);
  std::optional<std::string> collectTaggedFrame(const std::string& startTag, char startChar, bool isNewFrame,
                                                std::size_t chunkByteCount, std::optional<std::string> released);
  std::optional<std::string> processCollectingJSONToolCall(const std::string& startTag, char startChar,
                                                           const std::optional<std::string>& leadingText);
  bool appendToolCall(const ToolCall& call, std::string_view rawText);
  // Feeds the recovery scanner's outputs on: text to the dialect's own
  // reading, protected text as it is, calls and rejections recorded.
  std::optional<std::string> processRecoveryOutputs(const std::vector<TextToolCallRecoveryScanner::Output>& outputs);
  // Keeps the recovery events whose calls were accepted, in order.
  void collectRecoveryEvents(const std::vector<bool>& acceptedCandidates);
  std::string uniqueCallID(const std::optional<std::string>& proposed);
  void recordResponse(std::string_view text);
  void recordRejection(RejectedToolCall::Reason reason, std::optional<std::string> toolName,
                       std::optional<std::string> callID, std::string_view rawText,
                       std::optional<std::string> detail = std::nullopt);
  std::vector<Output> takeQueue();

  // End of stream (ToolCallProcessorEndOfStream.cpp).
  std::optional<std::string> processNativeEOS(bool returnBufferedText);
  std::optional<std::vector<Output>> processMistralEOSOutputs();
  std::optional<std::vector<Output>> processLFM2EOSOutputs();
  void recordEOSResidualOutputs(std::string_view residual);
  std::optional<RejectedToolCall::Reason> rejectionReasonForResidual(std::string_view residual, State state,
                                                                     bool explicitInlineMarker) const;
  std::string visiblePart(std::string_view text) const;

  // Judgements on text that looked like a call (ToolCallPayloadClassification.cpp).
  std::string stripProtocolSpans(std::string_view text) const;
  static std::optional<std::string> protocolMarkerAttempt(std::string_view text, std::string_view startTag);
  static bool partialMatch(std::string_view buffer, std::string_view tag);
  std::optional<JSONToolIntent> inspectJSONToolIntent(std::string_view payload) const;
  RejectedToolCall::Reason classifyCompletePayload(std::string_view payload) const;
  bool rejectInlinePayloadIfNeeded(std::string_view payload, bool explicitMarker);
  bool rejectBareJSONPayloadIfNeeded(std::string_view payload);
  void rejectOversizedNativeBuffer();
  bool usesStructuralToolCallFrame() const;

  const ToolCallValidationPolicy validationPolicy_;
  const ToolCallFormat format_;
  const std::shared_ptr<const ToolCallParser> parser_;
  const std::optional<std::string> startTag_;
  const std::optional<std::string> endTag_;
  const ToolList tools_;
  const std::optional<std::set<std::string>> allowedToolNames_;
  const bool supportsBareJSONFallback_;
  // Calls written as a declared tool's name and a JSON object, for dialects
  // that allow them.
  const std::optional<NamedJSONCallScanner> namedJSONScanner_;
  const JSONLeadingObjectScanner jsonObjectScanner_{'{'};
  // Recovery of calls written in another dialect; absent without declared
  // tools.
  std::optional<TextToolCallRecoveryScanner> recoveryScanner_;

  State state_ = State::normal;
  std::string toolCallBuffer_;
  bool hasExplicitInlineMarker_ = false;
  std::set<std::string> emittedToolCallIDs_;
  std::vector<Output> orderedOutputQueue_;
  bool orderedOutputEnabled_ = false;
  std::vector<ToolCall> toolCalls_;
  std::vector<RejectedToolCall> rejectedToolCalls_;
  std::size_t rejectedToolCallCount_ = 0;
  std::vector<ToolCallRecoveryEvent> recoveryEvents_;
  std::size_t recoveredToolCallCount_ = 0;
};

}  // namespace zizezuderar
