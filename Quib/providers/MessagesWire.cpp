#include "Quib/providers/MessagesWire.h"

#include "platform/json/Decoder.h"

namespace quib::Requests::Messages {

void Create::Message::encode(platform::json::Encoder& out) const {
  out.object().field("role", role).field("content", content);
}

Create::Message Create::Message::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("role"), object.required<std::string>("content")};
}

void Create::Tool::encode(platform::json::Encoder& out) const {
  out.object().field("name", name).field("description", description).field("input_schema", inputSchema);
}

Create::Tool Create::Tool::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("name"), object.optional<std::string>("description"),
          object.required<JSONValue>("input_schema")};
}

void Create::ToolChoice::encode(platform::json::Encoder& out) const {
  out.object().field("type", type).field("name", name);
}

Create::ToolChoice Create::ToolChoice::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("type"), object.optional<std::string>("name")};
}

void Create::Usage::encode(platform::json::Encoder& out) const {
  out.object().field("input_tokens", inputTokens).field("output_tokens", outputTokens);
}

Create::Usage Create::Usage::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::int64_t>("input_tokens"), object.required<std::int64_t>("output_tokens")};
}

void Create::ContentBlock::encode(platform::json::Encoder& out) const {
  out.object()
      .field("type", type)
      .field("text", text)
      .field("thinking", thinking)
      .field("id", id)
      .field("name", name)
      .field("input", input);
}

Create::ContentBlock Create::ContentBlock::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("type"),     object.optional<std::string>("text"),
          object.optional<std::string>("thinking"), object.optional<std::string>("id"),
          object.optional<std::string>("name"),     object.optional<JSONValue>("input")};
}

std::string Create::Result::text() const {
  std::string joined;
  for (const auto& block : content) {
    if (block.type == "text" && block.text) joined += *block.text;
  }
  return joined;
}

std::optional<Create::ContentBlock> Create::Result::toolUse() const {
  for (const auto& block : content) {
    if (block.type == "tool_use") return block;
  }
  return std::nullopt;
}

std::vector<Create::ContentBlock> Create::Result::toolUses() const {
  std::vector<ContentBlock> uses;
  for (const auto& block : content) {
    if (block.type == "tool_use") uses.push_back(block);
  }
  return uses;
}

void Create::Result::encode(platform::json::Encoder& out) const {
  out.object()
      .field("id", id)
      .field("model", model)
      .field("role", role)
      .field("content", content)
      .field("stop_reason", stopReason)
      .field("usage", usage);
}

Create::Result Create::Result::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("id"),
          object.required<std::string>("model"),
          object.required<std::string>("role"),
          object.required<std::vector<ContentBlock>>("content"),
          object.optional<std::string>("stop_reason"),
          object.required<Usage>("usage")};
}

void Create::encode(platform::json::Encoder& out) const {
  out.object()
      .field("model", model)
      .field("system", system)
      .field("messages", messages)
      .field("max_tokens", maxTokens)
      .field("temperature", temperature)
      .field("top_p", topP)
      .field("stream", stream)
      .field("stop_sequences", stopSequences)
      .field("tools", tools)
      .field("tool_choice", toolChoice);
}

StreamEvent::Delta StreamEvent::Delta::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.optional<std::string>("type"), object.optional<std::string>("text"),
          object.optional<std::string>("partial_json"), object.optional<std::string>("stop_reason")};
}

StreamEvent::MessageStart StreamEvent::MessageStart::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.optional<std::string>("id"), object.optional<std::string>("model"),
          object.optional<Create::Usage>("usage")};
}

StreamEvent StreamEvent::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("type"), object.optional<Delta>("delta"),
          object.optional<Create::Usage>("usage"), object.optional<MessageStart>("message")};
}

}  // namespace quib::Requests::Messages
