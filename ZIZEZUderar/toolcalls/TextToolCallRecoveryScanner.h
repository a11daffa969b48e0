// Recovery of tool calls that a model wrote in another dialect than its own:
// a "<tool_call>" frame around a JSON call object or an XML-like function,
// a "<|tool_call>" frame around a Gemma call, a bare "<function=" payload,
// a "[TOOL_CALLS]" call, or (permissive policy only) a declared tool's name,
// "[ARGS]" and a JSON object.
//
// As a streaming pre-filter in front of the tool-call processor's own
// parser, it cuts the response text into ordinary text and the model's own
// native frames (`text`, for the processor's parser), material never parsed
// for calls (`protectedText`: reasoning blocks, code fences and spans, quoted
// strings and other JSON values, oversized material), recovered calls
// (`toolCall`) and failed attempts (`rejected`). Every byte leaves exactly
// once, in order. Only a short tail that may begin a marker is held back;
// held text and one frame are limited to 65536 UTF-8 bytes.
//
// The processor also asks it about whole payloads of its own that its
// dialect's parser refused (a complete frame, the residue at the end of the
// stream). Every call it recovers names a declared tool, and each one adds a
// ToolCallRecoveryEvent to `events`, which the owner reads and empties.
//
// Made only when tools are given with at least one declared name; with the
// `disabled` policy it recovers nothing. Owned by one processor.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ZIZEZUderar/toolcalls/GemmaFunctionParser.h"
#include "ZIZEZUderar/toolcalls/JSONPrefixScanner.h"
#include "ZIZEZUderar/toolcalls/NamedJSONCallScanner.h"
#include "ZIZEZUderar/toolcalls/RejectedToolCall.h"
#include "ZIZEZUderar/toolcalls/ToolCallPolicy.h"
#include "ZIZEZUderar/toolcalls/XMLFunctionParsers.h"

namespace zizezuderar {

class TextToolCallRecoveryScanner {
 public:
  struct Output {
    enum class Kind { text, protectedText, toolCall, rejected };
    Kind kind;
    // The text, or the construct's exact source text.
    std::string text;
    std::optional<ToolCall> call;
    RejectedToolCall::Reason reason = RejectedToolCall::Reason::malformedSyntax;
    std::optional<std::string> toolName;
  };

  static constexpr std::size_t maximumBufferedByteCount = 65536;

  static std::optional<TextToolCallRecoveryScanner> make(ToolCallFormat primaryFormat, ToolCallRecoveryPolicy policy,
                                                         ToolList tools,
                                                         const std::optional<std::set<std::string>>& allowedToolNames);

  // The first allowed call of a complete payload, trying "<tool_call>",
  // "<|tool_call>", "<function=" and "[TOOL_CALLS]" in that order (frames
  // without their closing marker only under the permissive policy).
  std::optional<ToolCall> recoverCompletePayload(std::string_view text, bool atEOS);
  // The calls of the residue at the end of the stream: every "[TOOL_CALLS]"
  // call when there is one, else the one complete payload.
  std::vector<ToolCall> recoverEOSPayloads(std::string_view text);

  // "[TOOL_CALLS]" NAME ["[CALL_ID]" ID] ["[ARGS]"] {object}, for a declared
  // name (and `expectedName` when given).
  std::optional<ToolCall> parseMistralStyle(std::string_view text,
                                            const std::optional<std::string>& expectedName) const;

  std::vector<ToolCallRecoveryEvent> takeEvents();

  // True when the chunk may go out unchanged as ordinary text (the owner
  // emits it): nothing held, no byte of "<[{\"`~", and no tail that may
  // begin a marker.
  bool consumeIfPassThrough(std::string_view chunk);
  // The outputs this chunk decides, in source order.
  std::vector<Output> process(std::string_view chunk);
  // Flushes everything at the end of the stream and starts afresh.
  std::vector<Output> finish();
  // Nothing held back and no region open.
  bool isIdle() const { return buffer_.empty() && context_.kind == ContextKind::response; }

 private:
  enum class ExplicitKind { toolCallFrame, gemma4, qwenFunction, mistral };
  enum class SignalKind {
    nativeFrame, reasoning, explicitConstruct, declaredArgs, nativeUntilEOS, nativeInlineJSON, opaqueJSONValue,
    nativeNamedJSON, codeBacktick, codeTilde
  };
  struct Signal {
    std::string text;
    SignalKind kind;
    // nativeFrame: end marker; reasoning: close marker; declaredArgs: name.
    std::string argument;
    ExplicitKind explicitKind = ExplicitKind::toolCallFrame;
  };
  struct Construct {
    Signal signal;
    std::size_t start;
    std::size_t end;
  };
  enum class ContextKind { reasoning, codeFence, codeSpan, nativeFrame, response, jsonValue, nativeUntilEOS, opaqueUntilEOS };
  struct Context {
    ContextKind kind = ContextKind::response;
    std::string marker;  // reasoning close or native end marker
    char fenceCharacter = 0;
    std::size_t count = 0;
  };
  struct PendingCandidate {
    SignalKind kind;
    ExplicitKind explicitKind = ExplicitKind::toolCallFrame;
    std::string name;
  };
  struct Extent {
    enum class Kind { complete, malformed, needMore };
    Kind kind;
    std::size_t end = 0;
  };

  TextToolCallRecoveryScanner(ToolCallFormat primaryFormat, ToolCallRecoveryPolicy policy, ToolList tools,
                              std::set<std::string> allowedToolNames);

  void record(const ToolCall& call, ToolCallRecoveryEvent::Dialect dialect, bool atEOS,
              ToolCallRecoveryEvent::Repair repair = ToolCallRecoveryEvent::Repair::alternateDialect);

  // Streaming (TextToolCallRecoveryStreaming.cpp).
  void runLoop(std::vector<Output>& outputs, std::size_t appendedByteCount);
  // One step in `response`; false when the loop must return.
  bool respond(std::vector<Output>& outputs, bool& frameBegunThisCall);
  void emit(std::vector<Output>& outputs, Output::Kind kind, std::string_view text);
  void emitCut(std::vector<Output>& outputs, Output::Kind kind, std::size_t length);
  void emitConstruct(std::vector<Output>& outputs, Output output);
  void giveUp();
  std::optional<Construct> earliestConstruct(std::string_view text) const;
  std::size_t longestRetainedSuffix(std::string_view text) const;
  bool isLineStart(std::string_view text, std::size_t index) const;
  bool beginsLine(std::string_view text, std::size_t index) const;
  std::optional<std::size_t> closingFenceEnd(std::string_view text, char fence, std::size_t minimumCount) const;
  std::size_t closingFenceRetention(std::string_view text, char fence) const;
  Extent candidateExtent(ExplicitKind kind, std::string_view text) const;
  std::optional<ToolCall> recoverExplicit(std::string_view text, ExplicitKind kind, bool allowMissingOuterEnd) const;
  std::optional<std::string> extractToolName(std::string_view text, ExplicitKind kind) const;
  Output rejectionOf(std::string_view frame, ExplicitKind kind) const;

  ToolCallFormat primaryFormat_;
  ToolCallRecoveryPolicy policy_;
  ToolList tools_;
  std::set<std::string> allowedToolNames_;
  Qwen35ToolCallParser framedParser_{"<tool_call>", "</tool_call>"};
  GemmaFunctionParser gemmaParser_{"<|tool_call>", "<tool_call|>", "<|\"|>"};
  StructuredTextScanner gemmaScanner_{{'"'}, std::string("<|\"|>")};
  std::vector<ToolCallRecoveryEvent> events_;

  bool supportsBareJSON_ = false;
  std::vector<std::string> allowedToolNamesByLength_;
  std::vector<Signal> signals_;
  std::set<std::string> potentialSignalPrefixes_;
  std::size_t maximumPotentialSignalPrefixLength_ = 0;
  std::set<char> potentialPrefixEndCharacters_;
  std::optional<NamedJSONCallScanner> namedJSONScanner_;

  JSONPrefixScanner jsonPrefixScanner_;
  std::string buffer_;
  Context context_;
  // The last character that left the scanner (-1 for none).
  int previousSourceCharacter_ = -1;
  std::optional<PendingCandidate> pendingCandidate_;
};

}  // namespace zizezuderar
