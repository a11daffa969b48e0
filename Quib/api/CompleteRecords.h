// The bodies of the one-shot completion route: the request (messages,
// instructions, offered tools, token limit, temperature, provider, model)
// and the answer (the text, and tool calls when there are any).
//
// Keys are matched exactly; unknown keys are ignored; optional members may
// be missing or null (both absent) and are written only when present;
// "tool_calls" only when it holds a call. A "provider" other than
// "mistral", "tinker" or "local" fails the decoding. Decoding failures are
// platform::json::DecodeError. Plain values.
#pragma once

#include "Quib/api/ChatRequest.h"
#include "platform/json/CodecFwd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quib {

// "role", "content", both required.
struct CompleteMessage {
  std::string role;
  std::string content;

  void encode(platform::json::Encoder& out) const;
  static CompleteMessage decode(const platform::json::Decoder& in);
  friend bool operator==(const CompleteMessage&, const CompleteMessage&) = default;
};

// "name", "description", both optional.
struct CompleteToolFunction {
  std::optional<std::string> name;
  std::optional<std::string> description;

  void encode(platform::json::Encoder& out) const;
  static CompleteToolFunction decode(const platform::json::Decoder& in);
  friend bool operator==(const CompleteToolFunction&, const CompleteToolFunction&) = default;
};

// "type", "function", both optional.
struct CompleteTool {
  std::optional<std::string> type;
  std::optional<CompleteToolFunction> function;

  void encode(platform::json::Encoder& out) const;
  static CompleteTool decode(const platform::json::Decoder& in);
  friend bool operator==(const CompleteTool&, const CompleteTool&) = default;
};

// "name", "arguments", both required.
struct CompleteToolCall {
  std::string name;
  std::string arguments;

  void encode(platform::json::Encoder& out) const;
  static CompleteToolCall decode(const platform::json::Decoder& in);
  friend bool operator==(const CompleteToolCall&, const CompleteToolCall&) = default;
};

// Written in the order "instructions", "messages", "tools", "temperature",
// "provider", "model", "max_tokens".
struct CompleteRequest {
  std::optional<std::string> instructions;
  std::vector<CompleteMessage> messages;
  std::optional<std::vector<CompleteTool>> tools;
  std::optional<std::int64_t> maxTokens;
  std::optional<float> temperature;
  std::optional<LLMProvider> provider;
  std::optional<std::string> model;

  void encode(platform::json::Encoder& out) const;
  static CompleteRequest decode(const platform::json::Decoder& in);
};

// "text", then "tool_calls" when it holds a call.
struct CompleteResponse {
  std::string text;
  std::optional<std::vector<CompleteToolCall>> toolCalls;

  void encode(platform::json::Encoder& out) const;
  static CompleteResponse decode(const platform::json::Decoder& in);
};

}  // namespace quib
