#include "Quib/providers/ChatWire.h"

#include "platform/json/Decoder.h"
#include "platform/json/Errors.h"

namespace quib::Requests::Chat {

MistralContent::Part::Inner MistralContent::Part::Inner::decode(const platform::json::Decoder& in) {
  return {in.object().optional<std::string>("text")};
}

MistralContent::Part MistralContent::Part::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("type"), object.optional<std::string>("text"),
          object.optional<std::vector<Inner>>("thinking")};
}

MistralContent MistralContent::decode(const platform::json::Decoder& in) {
  if (in.isNull()) return {};
  if (in.isString()) return {in.string(), std::nullopt};
  auto parts = in.decode<std::vector<Part>>();
  MistralContent content;
  for (const auto& part : parts) {
    if (part.type == "text") {
      if (!content.text) content.text.emplace();
      if (part.text) *content.text += *part.text;
    } else if (part.type == "thinking") {
      if (!content.thinking) content.thinking.emplace();
      for (const auto& inner : part.thinking.value_or(std::vector<Part::Inner>{})) {
        if (inner.text) *content.thinking += *inner.text;
      }
    }
  }
  return content;
}

void Get::ToolCall::Function::encode(platform::json::Encoder& out) const {
  out.object().field("name", name).field("arguments", arguments);
}

Get::ToolCall::Function Get::ToolCall::Function::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  Function function{object.required<std::string>("name"), "{}"};
  if (auto arguments = object.find("arguments")) {
    if (arguments->isString()) {
      function.arguments = arguments->string();
    } else {
      try {
        function.arguments = arguments->decode<JSONValue>().jsonString();
      } catch (const platform::json::DecodeError&) {
        function.arguments = "{}";
      }
    }
  }
  return function;
}

void Get::ToolCall::encode(platform::json::Encoder& out) const {
  out.object().field("id", id).field("type", type).field("function", function);
}

Get::ToolCall Get::ToolCall::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.optional<std::string>("id"), object.optional<std::string>("type"),
          object.optional<Function>("function")};
}

void Get::Message::encode(platform::json::Encoder& out) const {
  out.object().field("role", role).field("tool_calls", toolCalls).field("content", content);
}

Get::Message Get::Message::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  Message message{object.required<std::string>("role"), object.optional<std::vector<ToolCall>>("tool_calls"), ""};
  if (auto content = object.optional<MistralContent>("content")) message.content = content->text.value_or("");
  return message;
}

void Get::Tool::Function::encode(platform::json::Encoder& out) const {
  out.object().field("name", name).field("description", description).field("parameters", parameters);
}

Get::Tool::Function Get::Tool::Function::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("name"), object.optional<std::string>("description"),
          object.optional<JSONValue>("parameters")};
}

void Get::Tool::encode(platform::json::Encoder& out) const {
  out.object().field("type", type).field("function", function);
}

Get::Tool Get::Tool::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("type"), object.required<Function>("function")};
}

std::string Get::Usage::description() const {
  return "Prompt Tokens: " + std::to_string(promptTokens) + "\nCompletion Tokens: " +
         std::to_string(completionTokens) + "\nTotal Tokens: " + std::to_string(totalTokens);
}

void Get::Usage::encode(platform::json::Encoder& out) const {
  out.object()
      .field("prompt_tokens", promptTokens)
      .field("completion_tokens", completionTokens)
      .field("total_tokens", totalTokens);
}

Get::Usage Get::Usage::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::int64_t>("prompt_tokens"), object.required<std::int64_t>("completion_tokens"),
          object.required<std::int64_t>("total_tokens")};
}

void Get::Choice::encode(platform::json::Encoder& out) const {
  out.object().field("index", index).field("message", message).field("finish_reason", finishReason);
}

Get::Choice Get::Choice::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::int64_t>("index"), object.required<Message>("message"),
          object.required<std::string>("finish_reason")};
}

void Get::Result::encode(platform::json::Encoder& out) const {
  out.object()
      .field("id", id)
      .field("object", object)
      .field("created", created)
      .field("model", model)
      .field("choices", choices)
      .field("usage", usage);
}

Get::Result Get::Result::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("id"),          object.required<std::string>("object"),
          object.required<std::int64_t>("created"),    object.required<std::string>("model"),
          object.required<std::vector<Choice>>("choices"), object.required<Usage>("usage")};
}

void Get::encode(platform::json::Encoder& out) const {
  out.object()
      .field("model", model)
      .field("messages", messages)
      .field("max_tokens", maxTokens)
      .field("temperature", temperature)
      .field("top_p", topP)
      .field("stream", stream)
      .field("stop", stop)
      .field("tools", tools)
      .field("reasoning_effort", reasoningEffort);
}

}  // namespace quib::Requests::Chat
