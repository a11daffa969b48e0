// The fixed texts and pure builders of a chat turn's system prompt: the
// conversation history handed to compaction, automatic memory and the
// model; the conversational instructions; the guide that follows the
// retrieved context, with the citation rule; the memory instruction chosen
// per turn; and the system prompt joined from its sections, with and
// without the context block. No state, no failure; safe from any thread.
#pragma once

#include "Quib/api/ChatRequest.h"
#include "platform/time/Timestamp.h"

#include <optional>
#include <string>
#include <vector>

namespace quib {

// One message of the conversation before the current question.
struct HistoryEntry {
  std::string role;
  // The message's plain text, or "" when it has none.
  std::string content;
  std::optional<platform::time::Timestamp> timestamp;

  friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

struct SystemPrompts {
  std::string full;
  // The same prompt without its context block; absent without one.
  std::optional<std::string> bare;
};

// Asks the model to end sentences drawn from a source with "[[n]]".
extern const std::string citationRule;
// Added to the citation rule when the persona stresses citations.
extern const std::string markerDisciplineRule;
extern const std::string groundedMemoryInstruction;
extern const std::string backgroundMemoryInstruction;
extern const std::string recapMemoryInstruction;
extern const std::string noMemoryInstruction;

// Every message but the last user message (the current question), and
// without a user message directly before it that repeats its text; empty
// when there is no user message.
std::vector<HistoryEntry> historyEntries(const std::vector<ChatMessageRequestData>& messages);

// "user", "assistant" or "system".
std::string roleName(ChatMessageRequestRole role);

// The standing style line, under the caller's instructions when given.
std::string chatInstructions(const std::optional<std::string>& instructions);

// The guide to the retrieved context (the Yelvi client's or everyone
// else's), then the citation protocol.
std::string contextUsageGuide(bool yelviClient, const std::string& citationProtocol);

// Persona, instructions, recap (when not empty) and context, joined by
// blank lines; the context's separator is there even when it is empty.
SystemPrompts systemPrompts(const std::string& personaSection, const std::string& instructions,
                            const std::string& recap, const std::string& context);

}  // namespace quib
