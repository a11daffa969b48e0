#include "ZIZEZUderar/session/ChatMessage.h"

namespace zizezuderar::chat {

std::string_view rawValue(Role role) noexcept {
  switch (role) {
    case Role::user:
      return "user";
    case Role::assistant:
      return "assistant";
    case Role::system:
      return "system";
    case Role::tool:
      return "tool";
  }
  return "user";
}

std::optional<Role> roleFromRawValue(std::string_view text) noexcept {
  for (Role role : {Role::user, Role::assistant, Role::system, Role::tool}) {
    if (rawValue(role) == text) return role;
  }
  return std::nullopt;
}

Message Message::system(std::string content, std::vector<UserInputImage> images, std::vector<UserInputVideo> videos) {
  Message message;
  message.role = Role::system;
  message.content = std::move(content);
  message.images = std::move(images);
  message.videos = std::move(videos);
  return message;
}

Message Message::user(std::string content, std::vector<UserInputImage> images, std::vector<UserInputVideo> videos,
                      std::vector<UserInputAudio> audios) {
  Message message;
  message.role = Role::user;
  message.content = std::move(content);
  message.images = std::move(images);
  message.videos = std::move(videos);
  message.audios = std::move(audios);
  return message;
}

Message Message::assistant(std::string content, std::optional<std::vector<ToolCall>> toolCalls,
                           std::vector<UserInputImage> images, std::vector<UserInputVideo> videos) {
  Message message;
  message.role = Role::assistant;
  message.content = std::move(content);
  message.images = std::move(images);
  message.videos = std::move(videos);
  if (toolCalls) message.tool = MessageTool::calls(std::move(*toolCalls));
  return message;
}

Message Message::toolResult(std::string content, std::optional<std::string> id, std::optional<std::string> name) {
  Message message;
  message.role = Role::tool;
  message.content = std::move(content);
  if (id || name) message.tool = MessageTool::result(std::move(id), std::move(name));
  return message;
}

std::vector<ToolCall> Message::toolCalls() const {
  if (tool && tool->calls()) return *tool->calls();
  return {};
}

MessageDictionary render(const Message& message) {
  MessageDictionary rendered = {{"role", std::string(rawValue(message.role))}, {"content", message.content}};
  if (message.reasoning) rendered["reasoning_content"] = *message.reasoning;
  if (!message.tool) return rendered;
  if (const auto* calls = message.tool->calls()) {
    MessageDictionary list = MessageDictionary::array();
    for (const ToolCall& call : *calls) {
      MessageDictionary entry = {
          {"type", "function"},
          {"function",
           {{"name", call.function.name},
            {"arguments", MessageDictionary::parse(call.function.argumentsObject().dump())}}}};
      if (call.id) entry["id"] = *call.id;
      list.push_back(std::move(entry));
    }
    rendered["tool_calls"] = std::move(list);
  } else if (const auto* result = message.tool->result()) {
    if (result->id) rendered["tool_call_id"] = *result->id;
    if (result->name) rendered["name"] = *result->name;
  }
  return rendered;
}

std::vector<MessageDictionary> render(const std::vector<Message>& messages) {
  std::vector<MessageDictionary> rendered;
  rendered.reserve(messages.size());
  for (const Message& message : messages) rendered.push_back(render(message));
  return rendered;
}

}  // namespace zizezuderar::chat
