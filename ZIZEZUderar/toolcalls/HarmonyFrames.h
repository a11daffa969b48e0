// Harmony frames, the token-level form in which `gpt_oss` models write their
// whole answer: a header naming a channel ("analysis" reasoning,
// "commentary" addressed to a tool or the user, "final" answer), optionally
// a recipient ("to=functions.NAME") and an argument type, then a payload and
// a terminator, the boundaries being single control tokens.
//
// HarmonyFrameParser turns generated token ids into parse steps (a payload
// token with its frame's header, a closed frame, or nothing visible).
// HarmonyOutputRouter decides what the steps mean: reasoning text, visible
// text, at most one tool call per generation, or rejected tool calls.
//
// Plain values owned by one generation; nothing throws.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "ZIZEZUderar/Tokenizer.h"
#include "ZIZEZUderar/toolcalls/RejectedToolCall.h"
#include "ZIZEZUderar/toolcalls/ToolCall.h"
#include "ZIZEZUderar/toolcalls/ToolCallPolicy.h"

namespace zizezuderar {

enum class HarmonyChannel { analysis, commentary, final, other };
enum class HarmonyTerminator { end, call, returned, incomplete };

struct HarmonyHeader {
  HarmonyChannel channel = HarmonyChannel::final;
  std::optional<std::string> rawChannel;
  std::optional<std::string> recipient;
  std::optional<std::string> constrain;

  // The header of the decoded header text of a frame.
  static HarmonyHeader parse(std::string_view text);
  bool operator==(const HarmonyHeader&) const = default;
};

struct HarmonyFrame {
  HarmonyHeader header;
  std::vector<TokenId> payloadTokenIds;
  HarmonyTerminator terminator = HarmonyTerminator::incomplete;
  bool operator==(const HarmonyFrame&) const = default;
};

struct HarmonyParseStep {
  struct Payload {
    HarmonyHeader header;
    TokenId token;
    bool operator==(const Payload&) const = default;
  };
  struct Consumed {
    bool operator==(const Consumed&) const = default;
  };
  std::variant<Payload, HarmonyFrame, Consumed> step;
  bool operator==(const HarmonyParseStep&) const = default;
};

class HarmonyFrameParser {
 public:
  // Nothing when the tokenizer lacks one of "<|start|>", "<|channel|>",
  // "<|message|>", "<|end|>", "<|call|>", "<|return|>", "<|constrain|>" as a
  // single token, or maps two of them to one id.
  static std::optional<HarmonyFrameParser> make(std::shared_ptr<const Tokenizer> tokenizer);

  // The ids of "<|call|>" and "<|return|>", which end generation.
  std::set<TokenId> semanticStopTokenIDs() const { return {call_, return_}; }
  TokenId callTokenID() const { return call_; }
  bool isInsideReasoning() const { return state_ == State::body && header_.channel == HarmonyChannel::analysis; }

  // One or two steps per token; every generated token, stop tokens included.
  std::vector<HarmonyParseStep> push(TokenId token);
  // Closes an open frame as incomplete; a pending header is dropped.
  std::vector<HarmonyParseStep> finish();

 private:
  enum class State { idle, header, body };
  HarmonyFrameParser() = default;
  HarmonyFrame closeFrame(HarmonyTerminator terminator);

  std::shared_ptr<const Tokenizer> tokenizer_;
  TokenId start_ = 0, channel_ = 0, message_ = 0, end_ = 0, call_ = 0, return_ = 0, constrain_ = 0;
  State state_ = State::idle;
  std::vector<TokenId> headerTokens_;
  HarmonyHeader header_;
  std::vector<TokenId> payload_;
};

class HarmonyOutputRouter {
 public:
  struct Reasoning {
    std::string text;
    bool operator==(const Reasoning&) const = default;
  };
  struct Response {
    std::string text;
    bool operator==(const Response&) const = default;
  };
  using Event = std::variant<Reasoning, Response, ToolCall, RejectedToolCall>;

  HarmonyOutputRouter(std::shared_ptr<const Tokenizer> tokenizer, ToolList tools, ToolCallPolicy policy);

  // The declared function names ("function"."name", else a top-level
  // "name"); nothing when none is declared.
  static std::optional<std::set<std::string>> allowedToolNames(const ToolList& tools);

  std::vector<Event> route(const HarmonyParseStep& step);
  // Flushes both detokenizers.
  std::vector<Event> finish();
  bool endsInVisibleText() const { return endsInVisibleText_; }

 private:
  std::vector<Event> routeClosedFrame(const HarmonyFrame& frame);
  RejectedToolCall rejection(RejectedToolCall::Reason reason, std::optional<std::string> toolName,
                             std::string_view payload, std::optional<std::string> detail = std::nullopt) const;

  std::shared_ptr<const Tokenizer> tokenizer_;
  std::optional<std::set<std::string>> allowedToolNames_;
  ToolList tools_;
  ToolCallValidationPolicy validationPolicy_;
  bool hasEmittedToolCall_ = false;
  std::unique_ptr<StreamingDetokenizer> reasoningDetokenizer_;
  std::unique_ptr<StreamingDetokenizer> responseDetokenizer_;
  bool endsInVisibleText_ = false;
};

}  // namespace zizezuderar
