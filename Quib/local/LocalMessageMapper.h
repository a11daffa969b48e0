// Turns a chat turn's vendor-shaped messages and tools into what an
// on-device model takes: one system text, then turns that alternate between
// the user and the assistant and begin with the user, and tools in the
// dictionary form chat templates expect. The system text also teaches the
// model the text form of a tool call ("<tool_call>{...}</tool_call>"), so
// that calls can be found in its plain output.
//
// Pure functions; nothing fails (an unusable parameter schema becomes the
// empty object schema, empty messages are dropped).
#pragma once

#include "Quib/providers/ChatWire.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace quib::LocalMessageMapper {

struct Turn {
  bool isUser = true;
  std::string text;  // several messages of one side joined by blank lines

  bool operator==(const Turn&) const = default;
};

struct Conversation {
  std::string system;
  std::vector<Turn> turns;  // empty, or beginning with the user
};

using Message = Requests::Chat::Get::Message;
using Tool = Requests::Chat::Get::Tool;

// Trimmed contents merged per side; only the role "assistant" (exactly) is
// the assistant's side, every other role the user's; empty ones dropped.
std::vector<Turn> alternating(const std::vector<Message>& messages);

// The system text followed, when there are tools, by the section naming
// them and the tool-call format.
std::string systemText(const std::optional<std::string>& system, const std::optional<std::vector<Tool>>& tools);

// Leading assistant text moves into the system text, after "Before the
// user's first message here, you said:".
Conversation conversation(const std::optional<std::string>& system, const std::vector<Message>& messages,
                          const std::optional<std::vector<Tool>>& tools);

// {"type": "function", "function": {"name", "description", "parameters"}};
// parameters that are not a JSON object become the empty object schema.
nlohmann::json toolSpec(const Tool& tool);

}  // namespace quib::LocalMessageMapper
