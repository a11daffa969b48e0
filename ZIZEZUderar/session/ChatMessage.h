// The messages of a chat session: a role, the text, optional reasoning, the
// media the message carries and, for assistant and tool messages, the tool
// part (the calls an assistant made, or the call a tool result answers).
// `render` turns messages into the dictionaries a chat template takes:
// {"role", "content"}, "reasoning_content" when reasoning is present (an
// empty text included), "tool_calls" for a calls part (an empty list too),
// "tool_call_id" and "name" for a result part when known. Media are not
// rendered; the input processor receives them beside the messages.
//
// Plain values; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ZIZEZUderar/loading/UserInput.h"
#include "ZIZEZUderar/toolcalls/ToolCall.h"

namespace zizezuderar::chat {

enum class Role { user, assistant, system, tool };

std::string_view rawValue(Role role) noexcept;
/// Exact, case-sensitive match of a raw value; anything else gives nothing.
std::optional<Role> roleFromRawValue(std::string_view text) noexcept;

/// The tool part of a message: the calls an assistant made, or the id and
/// tool name of the call a tool message answers.
class MessageTool {
 public:
  struct Result {
    std::optional<std::string> id;
    std::optional<std::string> name;
    bool operator==(const Result&) const = default;
  };

  static MessageTool calls(std::vector<ToolCall> calls) { return MessageTool(std::move(calls)); }
  static MessageTool result(std::optional<std::string> id, std::optional<std::string> name) {
    return MessageTool(Result{std::move(id), std::move(name)});
  }

  /// The calls of a calls part; nothing for a result.
  const std::vector<ToolCall>* calls() const noexcept { return std::get_if<std::vector<ToolCall>>(&storage_); }
  const Result* result() const noexcept { return std::get_if<Result>(&storage_); }
  bool operator==(const MessageTool&) const = default;

 private:
  explicit MessageTool(std::variant<std::vector<ToolCall>, Result> storage) : storage_(std::move(storage)) {}
  std::variant<std::vector<ToolCall>, Result> storage_;
};

struct Message {
  Role role = Role::user;
  std::string content;
  /// On a recorded reply: the reasoning start the prompt had already opened.
  std::optional<std::string> prefilledReasoningStartDelimiter;
  std::optional<std::string> reasoning;
  std::vector<UserInputImage> images;
  std::vector<UserInputVideo> videos;
  std::vector<UserInputAudio> audios;
  std::optional<MessageTool> tool;

  static Message system(std::string content, std::vector<UserInputImage> images = {},
                        std::vector<UserInputVideo> videos = {});
  static Message user(std::string content, std::vector<UserInputImage> images = {},
                      std::vector<UserInputVideo> videos = {}, std::vector<UserInputAudio> audios = {});
  /// A calls part only when `toolCalls` is given (an empty list included).
  static Message assistant(std::string content, std::optional<std::vector<ToolCall>> toolCalls = std::nullopt,
                           std::vector<UserInputImage> images = {}, std::vector<UserInputVideo> videos = {});
  /// A result part only when an id or a name is given.
  static Message toolResult(std::string content, std::optional<std::string> id = std::nullopt,
                            std::optional<std::string> name = std::nullopt);

  bool carriesMedia() const noexcept { return !images.empty() || !videos.empty() || !audios.empty(); }
  /// The calls of the tool part, empty when there are none.
  std::vector<ToolCall> toolCalls() const;
};

MessageDictionary render(const Message& message);
std::vector<MessageDictionary> render(const std::vector<Message>& messages);

}  // namespace zizezuderar::chat
