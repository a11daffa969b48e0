#include "Quib/api/CompleteRecords.h"

#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

namespace quib {

using platform::json::Decoder;
using platform::json::Encoder;

void CompleteMessage::encode(Encoder& out) const { out.object().field("role", role).field("content", content); }

CompleteMessage CompleteMessage::decode(const Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("role"), object.required<std::string>("content")};
}

void CompleteToolFunction::encode(Encoder& out) const {
  out.object().field("name", name).field("description", description);
}

CompleteToolFunction CompleteToolFunction::decode(const Decoder& in) {
  auto object = in.object();
  return {object.optional<std::string>("name"), object.optional<std::string>("description")};
}

void CompleteTool::encode(Encoder& out) const { out.object().field("type", type).field("function", function); }

CompleteTool CompleteTool::decode(const Decoder& in) {
  auto object = in.object();
  return {object.optional<std::string>("type"), object.optional<CompleteToolFunction>("function")};
}

void CompleteToolCall::encode(Encoder& out) const {
  out.object().field("name", name).field("arguments", arguments);
}

CompleteToolCall CompleteToolCall::decode(const Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("name"), object.required<std::string>("arguments")};
}

void CompleteRequest::encode(Encoder& out) const {
  out.object()
      .field("instructions", instructions)
      .field("messages", messages)
      .field("tools", tools)
      .field("temperature", temperature)
      .field("provider", provider)
      .field("model", model)
      .field("max_tokens", maxTokens);
}

CompleteRequest CompleteRequest::decode(const Decoder& in) {
  auto object = in.object();
  CompleteRequest request;
  request.instructions = object.optional<std::string>("instructions");
  request.messages = object.required<std::vector<CompleteMessage>>("messages");
  request.tools = object.optional<std::vector<CompleteTool>>("tools");
  request.maxTokens = object.optional<std::int64_t>("max_tokens");
  request.temperature = object.optional<float>("temperature");
  request.provider = object.optional<LLMProvider>("provider");
  request.model = object.optional<std::string>("model");
  return request;
}

void CompleteResponse::encode(Encoder& out) const {
  auto object = out.object();
  object.field("text", text);
  if (toolCalls && !toolCalls->empty()) object.field("tool_calls", toolCalls);
}

CompleteResponse CompleteResponse::decode(const Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("text"), object.optional<std::vector<CompleteToolCall>>("tool_calls")};
}

}  // namespace quib
