// The rules every run of the provider router shares: how a prompt becomes a
// conversation, the output floor of thinking models, the no-think suffix,
// the on-device sampling settings and the usage of a Messages-wire answer.
// Pure functions; safe from any thread.
#pragma once

#include "Quib/providers/ModelProvider.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quib {

struct Conversation {
  std::optional<std::string> system;  // every system content, joined with "\n\n"
  std::vector<HostedMessage> messages;
};

// Message dictionaries and chat messages are read in order, skipping any
// without a text role and a non-empty text content; system contents make the
// system text, the rest the conversation. A non-empty plain-text prompt is
// one user message.
Conversation conversationOf(const Prompt& prompt);

// `limit`, raised to 4096 for a thinking model.
std::int64_t withThinkingFloor(std::int64_t limit, std::string_view model);

// `prompt` with " /no_think" added for Qwen3 models other than the 2507 ones.
std::string withNoThinkSuffix(const std::string& prompt, std::string_view model);

// On-device sampling of a chat turn, and of utility, tool and structured runs.
LocalSampling chatSampling(const ChatGenerationParameters& parameters, std::int64_t maxTokens);
LocalSampling utilitySampling(std::int64_t maxTokens);

Requests::Chat::Get::Usage usageOf(const Requests::Messages::Create::Usage& usage);

// `text` without leading and trailing white space and line breaks.
std::string trimmed(std::string_view text);

}  // namespace quib
