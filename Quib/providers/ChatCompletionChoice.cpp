#include "Quib/providers/ChatCompletionChoice.h"

#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

namespace quib {

using platform::json::Decoder;
using platform::json::Encoder;

void ChatMessageResponseData::encode(Encoder& out) const { out.object().field("role", role).field("content", content); }

ChatMessageResponseData ChatMessageResponseData::decode(const Decoder& in) {
  auto object = in.object();
  ChatMessageResponseData message;
  message.role = object.required<std::string>("role");
  message.content = object.optional<std::string>("content");
  return message;
}

void ChatCompletionChoice::encode(Encoder& out) const {
  out.object().field("index", index).field("message", message).field("finish_reason", finishReason);
}

ChatCompletionChoice ChatCompletionChoice::decode(const Decoder& in) {
  auto object = in.object();
  ChatCompletionChoice choice;
  choice.index = object.required<std::int64_t>("index");
  choice.message = object.required<Message>("message");
  choice.finishReason = object.required<std::string>("finish_reason");
  return choice;
}

}  // namespace quib
