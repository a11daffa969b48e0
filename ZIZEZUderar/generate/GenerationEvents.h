// The values a generation reports: why it stopped, the answer of a per-token
// callback, the closing record of counts and timings, and the events of text
// and raw-token streams. Plain values, copied freely between tasks.
//
// A generation never fails once started: every way it ends is a
// GenerateStopReason in its GenerateCompletionInfo, which is always the last
// event of its stream.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ZIZEZUderar/Tokenizer.h"
#include "ZIZEZUderar/generate/SpeculativeDecodingTelemetry.h"
#include "ZIZEZUderar/generate/SteeringEvent.h"
#include "ZIZEZUderar/toolcalls/RejectedToolCall.h"
#include "ZIZEZUderar/toolcalls/ToolCall.h"

namespace zizezuderar {

enum class GenerateStopReason {
  /// A stop token or the unknown token ended the output, or the handler
  /// asked to stop.
  stop,
  /// The iterator ran out at its maximum token count.
  length,
  /// A steering control ended the response early.
  steered,
  /// A steering control interrupted the response.
  interrupted,
  /// The task was cancelled, the callback said stop, or the iterator ran out
  /// below its maximum (or without one).
  cancelled,
};

/// The answer of a synchronous per-token callback.
enum class GenerateDisposition { more, stop };

struct GenerateCompletionInfo {
  /// Prompt tokens this generation processed itself.
  std::int64_t promptTokenCount = 0;
  /// Prompt tokens reused from a prompt cache instead.
  std::int64_t cachedPromptTokenCount = 0;
  std::int64_t generationTokenCount = 0;
  /// Context tokens a bounded cache dropped during the generation.
  std::int64_t evictedTokenCount = 0;
  /// Both absent when reasoning is not tracked.
  std::optional<std::int64_t> reasoningTokenCount;
  std::optional<std::int64_t> answerTokenCount;
  /// Seconds on the prompt until the first generated token.
  double promptTime = 0;
  /// Seconds from the first generated token to the end.
  double generateTime = 0;
  GenerateStopReason stopReason = GenerateStopReason::stop;
  /// Draft figures; absent without a drafter.
  std::optional<std::int64_t> proposedDraftTokens;
  std::optional<std::int64_t> acceptedDraftTokens;
  std::optional<std::string> passthroughReason;
  std::optional<SpeculativeDecodingTelemetry> speculativeDecodingTelemetry;
  std::int64_t rejectedToolCallCount = 0;
  std::int64_t recoveredToolCallCount = 0;

  std::int64_t totalPromptTokenCount() const { return promptTokenCount + cachedPromptTokenCount; }
  /// The reused share of all prompt tokens; 0 without prompt tokens.
  double cacheEfficiency() const;
  /// Plain quotients: a zero time gives an infinite (or not-a-number) rate.
  double promptTokensPerSecond() const;
  double tokensPerSecond() const;

  /// Two to five lines: prompt and generation rates, then reuse, evictions
  /// and the reasoning split when there are any. Numbers are written in the
  /// C locale.
  std::string summary() const;
};

/// One event of a text generation.
class Generation {
 public:
  struct Chunk {
    std::string text;
  };
  struct Reasoning {
    std::string text;
  };

  static Generation chunk(std::string text) { return Generation(Chunk{std::move(text)}); }
  static Generation reasoning(std::string text) { return Generation(Reasoning{std::move(text)}); }
  static Generation info(GenerateCompletionInfo info) { return Generation(std::move(info)); }
  /// An accepted tool call parsed from the output.
  static Generation toolCall(ToolCall call) { return Generation(std::move(call)); }
  /// A tool call that was found but refused.
  static Generation rejectedToolCall(RejectedToolCall rejection) { return Generation(std::move(rejection)); }
  /// What became of steering instructions (a chat session's responses).
  static Generation steering(SteeringEvent event) { return Generation(std::move(event)); }

  /// The payload when the event is of that kind, else absent.
  std::optional<std::string> chunk() const;
  std::optional<std::string> reasoning() const;
  std::optional<GenerateCompletionInfo> info() const;
  std::optional<ToolCall> toolCall() const;
  std::optional<RejectedToolCall> rejectedToolCall() const;
  std::optional<SteeringEvent> steering() const;

  /// The events with `event` appended; absent counts as empty.
  static std::vector<Generation> collect(std::optional<std::vector<Generation>> events, Generation event);

 private:
  using Payload = std::variant<Chunk, Reasoning, GenerateCompletionInfo, ToolCall, RejectedToolCall, SteeringEvent>;
  explicit Generation(Payload payload) : payload_(std::move(payload)) {}
  Payload payload_;
};

/// One event of a raw-token generation.
class TokenGeneration {
 public:
  static TokenGeneration token(TokenId id) { return TokenGeneration(id); }
  static TokenGeneration info(GenerateCompletionInfo info) { return TokenGeneration(std::move(info)); }

  std::optional<TokenId> token() const;
  std::optional<GenerateCompletionInfo> info() const;

  static std::vector<TokenGeneration> collect(std::optional<std::vector<TokenGeneration>> events,
                                              TokenGeneration event);

 private:
  using Payload = std::variant<TokenId, GenerateCompletionInfo>;
  explicit TokenGeneration(Payload payload) : payload_(std::move(payload)) {}
  Payload payload_;
};

/// A double in the C locale with at most six fraction digits and no
/// trailing zeros ("0.5", "20", "inf", "nan").
std::string formatRate(double value);

}  // namespace zizezuderar
