// One choice of a chat answer, as the provider router fills it and the chat
// service's answers write it: the index, the answer message and why
// generation ended.
//
// JSON: a choice writes "index", "message" and "finish_reason"; its message
// "role" and, when present, "content". The never-filled "logprobs" and
// "refusal" are never written and are ignored when read. Reading requires
// "index", "message", "finish_reason" and "role". Plain values.
#pragma once

#include "platform/json/CodecFwd.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quib {

struct ChatMessageResponseData {
  std::string role;
  std::optional<std::string> content;

  void encode(platform::json::Encoder& out) const;
  static ChatMessageResponseData decode(const platform::json::Decoder& in);
  friend bool operator==(const ChatMessageResponseData&, const ChatMessageResponseData&) = default;
};

struct ChatCompletionChoice {
  using Message = ChatMessageResponseData;

  std::int64_t index = 0;
  Message message;
  std::string finishReason;

  void encode(platform::json::Encoder& out) const;
  static ChatCompletionChoice decode(const platform::json::Decoder& in);
  friend bool operator==(const ChatCompletionChoice&, const ChatCompletionChoice&) = default;
};

}  // namespace quib
