// The chat turn as the turn assembly reads it: the request's messages
// (role, plain-text reading of the content, timestamp), the provider, the
// request scope, the recap switches, the chosen personality, an inline
// persona, the calling client and the caller's instructions. The chat
// handlers fill it from the decoded chat-completions body; generation
// settings stay with them. Values.
#pragma once

#include "Quib/core/QuibRequest.h"
#include "Quib/providers/LLMProvider.h"
#include "platform/time/Timestamp.h"

#include <optional>
#include <string>
#include <vector>

namespace quib {

enum class TurnRole { user, assistant, system };

// "user", "assistant" or "system".
std::string roleName(TurnRole role);

struct TurnMessage {
  TurnRole role = TurnRole::user;
  // The content's plain text; absent when the content has none (no
  // content, or no text fragment).
  std::optional<std::string> text;
  std::optional<platform::time::Timestamp> timestamp;
};

// A persona given with the request itself.
struct InlinePersona {
  std::optional<std::string> name;
  std::optional<std::string> voice;
  std::optional<std::string> userName;
};

struct ChatTurnRequest {
  std::vector<TurnMessage> messages;
  // Absent: the server's default provider.
  std::optional<LLMProvider> provider;
  // The scope as the body sent it; the turn uses the rebound scope its
  // caller passes whenever there is one.
  QuibRequest quib;
  std::optional<bool> recap;
  std::optional<bool> recapReset;
  std::optional<std::string> personality;
  std::optional<InlinePersona> persona;
  std::optional<std::string> client;
  std::optional<std::string> instructions;
};

}  // namespace quib
