// Automatic memory: every assembled chat turn checks a policy; when it
// fires, a background run asks a model to summarise the conversation into
// a short titled note, cleans the note and queues it, as one text document
// of the owner's "Memory" group, on the core's write queue.
//
// The policy in use fires on every 7th user message of a conversation and
// on any turn after steering marked a session boundary for the owner.
// autoMemorize runs in the caller's thread; it throws the model call's
// error and the write queue's refusal (MemoryUnavailable), and skips
// (logged, no error) a conversation without text or a summary that is
// empty before or after cleaning. Thread-safe.
#pragma once

#include "Quib/core/QuibCore.h"
#include "Quib/providers/ModelProvider.h"
#include "Quib/core/ConversationRecaps.h"
#include "Quib/turns/PromptBuilders.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quib {

struct AutoMemoryTrigger {
  enum class Kind { messageCount, topicChange };
  Kind kind = Kind::messageCount;
  // For messageCount: fires when the user messages are a positive whole
  // multiple of it.
  std::int64_t threshold = 0;

  friend auto operator<=>(const AutoMemoryTrigger&, const AutoMemoryTrigger&) = default;
};

struct AutoMemoryPolicy {
  std::set<AutoMemoryTrigger> triggers;
  // True: every trigger must fire; false: any one suffices.
  bool requireAll = false;

  // messageCount(7) or topicChange.
  static AutoMemoryPolicy either();
};

// The reasons the policy fires for a turn with `userMessages` user
// messages of `ownerId` ("messageCount(<n>)", "topicChange", sorted and
// joined by ", "), or nothing when it does not fire. topicChange reads the
// owner's last trajectory snapshot in the steering registry.
std::optional<std::string> autoMemoryReasons(const AutoMemoryPolicy& policy, std::int64_t userMessages,
                                             const Orlanza& orlanza, const std::string& ownerId);

// The memory group id of an owner: "<prefix>-<owner>", prefixed for an
// app by the stack's group id form.
std::string memoryGroupId(const std::string& prefix, const std::string& ownerId, const std::optional<kyr::KyrApp>& app);

// Summarises `messages` followed by the user's `recentMessage`, records the
// summary in the recap ledger first when `recap` is set (and one is
// given), and queues the cleaned note for indexing.
void autoMemorize(QuibCore& core, const std::vector<HistoryEntry>& messages, const std::string& recentMessage,
                  const QuibRequest& request, const ModelProvider& modelProvider, LLMProvider provider, bool recap,
                  ConversationRecaps* recaps);

}  // namespace quib
