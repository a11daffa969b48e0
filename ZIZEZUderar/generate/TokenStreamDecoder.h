// Token stream decoders: between the token loop of a text generation and
// everything that consumes its output. A decoder receives the generated
// token ids one at a time and turns them into typed events: reasoning text,
// response text, tool calls, rejected tool calls, protocol errors and a stop
// request.
//
// StandardTokenStreamDecoder chains, for each token: reasoning-delimiter
// tokens, incremental detokenisation, stop-string filtering, the split into
// reasoning and response text, and tool-call extraction from response text by
// a ToolCallProcessor of the model's dialect.
//
// The event sink answers true to go on and false to stop; push and finish
// return false exactly when they stopped early (the sink said stop, or a stop
// string was met), and the caller then feeds the decoder no more. Events go
// to the sink synchronously, in the order the text was generated. A decoder
// serves one generation on one thread; nothing here throws once it is built.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "ZIZEZUderar/Tokenizer.h"
#include "ZIZEZUderar/generate/ReasoningEventEmitter.h"
#include "ZIZEZUderar/generate/StopStringFilter.h"
#include "ZIZEZUderar/toolcalls/ToolCallProcessor.h"

namespace zizezuderar {

struct TokenStreamEvent {
  struct Reasoning {
    std::string text;
    bool operator==(const Reasoning&) const = default;
  };
  struct Response {
    std::string text;
    bool operator==(const Response&) const = default;
  };
  /// A frame-protocol violation.
  struct ProtocolError {
    std::string message;
    bool operator==(const ProtocolError&) const = default;
  };
  /// A stop string was met; generation must end.
  struct Stop {
    bool operator==(const Stop&) const = default;
  };

  std::variant<Reasoning, Response, ToolCall, ProtocolError, RejectedToolCall, Stop> payload;
  bool operator==(const TokenStreamEvent&) const = default;
};

class TokenStreamDecoder {
 public:
  using Emit = std::function<bool(TokenStreamEvent)>;

  virtual ~TokenStreamDecoder() = default;
  /// Token ids the loop must treat as stop tokens besides the model's own.
  virtual std::set<TokenId> additionalStopTokenIDs() const { return {}; }
  /// Whether the loop must push stop tokens through the decoder.
  virtual bool receivesStopTokens() const { return false; }
  virtual bool isInsideReasoning() const { return false; }
  virtual std::size_t rejectedToolCallCount() const { return 0; }
  /// Calls recovered from another dialect so far.
  virtual std::size_t recoveredToolCallCount() const { return 0; }
  /// Whether generation could be ended cleanly after the last token.
  virtual bool canEndForSteering() const { return false; }
  virtual bool push(TokenId token, const Emit& emit) = 0;
  /// Flushes everything held back at the end of generation.
  virtual bool finish(const Emit& emit) = 0;
};

/// A reasoning protocol for a generation, and whether the prompt already
/// opened a reasoning block.
struct ReasoningSetting {
  ReasoningConfig config;
  bool primedInside = false;
};

class StandardTokenStreamDecoder final : public TokenStreamDecoder {
 public:
  StandardTokenStreamDecoder(std::shared_ptr<const Tokenizer> tokenizer, ToolCallFormat format, ToolList tools,
                             const std::set<std::string>& stopStrings, ToolCallPolicy policy,
                             const std::optional<ReasoningSetting>& reasoning);

  bool isInsideReasoning() const override { return reasoningEmitter_ && reasoningEmitter_->isInsideReasoning(); }
  std::size_t rejectedToolCallCount() const override { return toolCallProcessor_->rejectedToolCallCount(); }
  std::size_t recoveredToolCallCount() const override { return toolCallProcessor_->recoveredToolCallCount(); }
  bool canEndForSteering() const override;
  bool push(TokenId token, const Emit& emit) override;
  bool finish(const Emit& emit) override;

 private:
  bool pushBoundary(const ReasoningBoundary& boundary, const Emit& emit);
  /// Stop filter, then the reasoning split or the tool-call processor.
  bool processText(const std::string& text, const Emit& emit);
  /// Text the stop filter released.
  bool processFiltered(const std::string& text, const Emit& emit);
  bool emitSegments(const std::vector<ReasoningSegment>& segments, const Emit& emit);
  bool emitOutputs(const std::vector<ToolCallProcessor::Output>& outputs, const Emit& emit);

  std::shared_ptr<const Tokenizer> tokenizer_;
  std::unique_ptr<StreamingDetokenizer> detokenizer_;
  std::shared_ptr<ToolCallProcessor> toolCallProcessor_;
  StopStringFilter stopStringFilter_;
  bool endsInVisibleText_ = false;
  std::optional<ReasoningEventEmitter> reasoningEmitter_;
  std::optional<ReasoningDelimiterTokens> reasoningTokens_;
};

/// The decoder of a generation in `format`: for `gpt_oss` with a tokenizer
/// that has the Harmony control tokens, the Harmony stream adapter; for
/// every other case the standard decoder.
std::unique_ptr<TokenStreamDecoder> makeTokenStreamDecoder(ToolCallFormat format,
                                                           std::shared_ptr<const Tokenizer> tokenizer, ToolList tools,
                                                           const std::set<std::string>& stopStrings,
                                                           ToolCallPolicy policy,
                                                           const std::optional<ReasoningSetting>& reasoning);

}  // namespace zizezuderar
