// Chat turn assembly: everything a model and the reply path need before
// any model runs. For the turn's question (the last user message) it
// retrieves from the memory nodes, compacts the history and retrieved
// partitions into the briefing, adds the conversation's recap, resolves the
// persona, builds the system prompt and the model's message list (history
// when the sources went verbatim or an on-device turn has no context, the
// question, then the system prompt, last), and starts automatic memory
// when its policy fires.
//
// The turn always acts for the scope its caller rebound to the
// authenticated caller; the body's own scope is never used. An on-device
// turn is assembled under the vendor-egress refusal "on-device turn", and
// its automatic-memory run keeps it.
//
// Threads: turns are assembled concurrently in their callers' threads.
// Automatic-memory runs go on in background threads after the turn
// returns; destroying the assembler waits for them, so the core, the
// personality store and every model provider handed to handleChat must
// outlive it. Retrieval and compaction failures are thrown; an
// automatic-memory failure is logged and never reaches the turn.
#pragma once

#include "Quib/api/ChatRequest.h"
#include "Quib/core/QuibCore.h"
#include "Quib/providers/ModelProvider.h"
#include "Quib/core/ConversationRecaps.h"
#include "Quib/turns/Personalities.h"
#include "Quib/turns/PromptBuilders.h"
#include "Quib/varo/ContentWords.h"

#include <nlohmann/json.hpp>

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quib {

struct ChatResult {
  // The model's messages: history, the question, then the system prompt.
  std::vector<nlohmann::json> prompt;
  std::vector<DocumentReference> references;
  std::vector<Partition> partitions;
  // Bracket number → document id, for resolving the answer's markers.
  std::map<std::int64_t, std::string> sourceIndex;
  // The documents a model-written briefing cites; empty when verbatim.
  std::vector<Varo::CompactCitation> compactCitations;
  // Retrieval's royalty split (unpriced, no spans yet); absent when
  // nothing was searched.
  std::optional<Varo::Contribution> contribution;
  std::optional<Personality> personality;
  std::optional<OrlanzaTone> tone;
  bool autoMemory = false;
  std::vector<RetrievedPartition> retrieved;
  platform::time::Timestamp userMessageAt = std::chrono::system_clock::now();
  // The system prompt without its context block; absent without one.
  std::optional<std::string> bareSystem;
};

class ChatTurns {
 public:
  // `recaps` may be null: turns then carry no recap.
  ChatTurns(QuibCore& core, std::shared_ptr<PersonalityStore> personalities,
            std::shared_ptr<ConversationRecaps> recaps, EnvironmentSource environment);
  ~ChatTurns();
  ChatTurns(const ChatTurns&) = delete;
  ChatTurns& operator=(const ChatTurns&) = delete;

  // Assembles the turn of `request` for the rebound scope `quibRequest`;
  // `queryExpansion` routes retrieval through query expansion when the core
  // has no memory nodes. A request without a user message gives the empty
  // result.
  ChatResult handleChat(const ChatCompletionRequest& request, const ModelProvider& modelProvider,
                        const QuibRequest& quibRequest, bool queryExpansion);

  // Waits until every automatic-memory run started so far has ended.
  void waitForBackgroundWork();

 private:
  ChatResult assembleChat(const ChatCompletionRequest& request, const ModelProvider& modelProvider,
                          const QuibRequest& turnRequest, LLMProvider provider, bool queryExpansion);
  void startAutoMemory(std::vector<HistoryEntry> history, std::string recentMessage, QuibRequest request,
                       const ModelProvider& modelProvider, LLMProvider provider, bool recap);

  QuibCore& core_;
  std::shared_ptr<PersonalityStore> personalities_;
  std::shared_ptr<ConversationRecaps> recaps_;
  EnvironmentSource environment_;
  std::mutex backgroundLock_;
  std::vector<std::future<void>> background_;
};

}  // namespace quib
