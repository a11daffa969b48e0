// The recap ledger: a short running memory of what one conversation
// partner (an owner, within one app) already discussed, so that later
// turns can be reminded of it without resending the whole history.
//
// Recording asks the turn's model to condense the conversation summary
// into two to four sentences (or falls back to the summary itself), adds
// it as a dated entry to the partner's entries in memory, and writes the
// whole ledger as one text document ("Chat recap", in the owner's memory
// group) through the core's write queue. Hydration loads the stored ledger
// into memory in the background; the turn's recap section waits for it at
// most 200 ms. Clearing forgets the entries at once and removes the stored
// document from the nodes in the background. The partner's key, the
// document's owner and its group all use the lower-cased owner id, so a
// ledger is read back under the key it was written with.
//
// Logs under the event "Recap". Thread-safe; never throws. The core must
// outlive the ledger; destroying the ledger waits for its background
// fetches and removals (each bounded by the session client's time-out).
#pragma once

#include "Kyr/home/KyrHome.h"
#include "Quib/core/ConversationRecaps.h"
#include "Quib/core/QuibCore.h"
#include "Quib/memory/LattixFanout.h"
#include "Quib/memory/RecapStore.h"
#include "Tunk/registration/TaskGroup.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quib {

class RecapLedger final : public ConversationRecaps {
 public:
  using EnvironmentSource = std::function<kyr::KyrHome::Environment()>;

  // What the model is asked to turn a conversation summary into.
  static constexpr std::string_view kCondensePrompt =
      "You condense a conversation summary into a short recap for the assistant who is continuing that same "
      "conversation. Write 2 to 4 plain sentences, under 80 words. Call the user \"the user\" and the assistant "
      "\"you\" (e.g. \"The user asked about X; you suggested Y.\"). Keep names, numbers and decisions, and say what "
      "was left open. No title, no markdown, no preamble.";

  // `fanout` may be null or unconnected: reading then finds an empty
  // ledger, and writing and removing are skipped. `environment` gives
  // QUIB_RECAP_MAX_TOKENS at every use.
  RecapLedger(QuibCore& core, std::shared_ptr<LattixFanout> fanout,
              EnvironmentSource environment = &kyr::KyrHome::processEnvironment);
  ~RecapLedger() override;
  RecapLedger(const RecapLedger&) = delete;
  RecapLedger& operator=(const RecapLedger&) = delete;

  void clearRecap(const QuibRequest& request) override;
  std::optional<Hydration> startRecapHydration(const QuibRequest& request) override;
  std::optional<std::string> recapSection(const QuibRequest& request,
                                          const std::optional<Hydration>& hydration) override;
  void recordRecap(const std::string& summary, const QuibRequest& request, const ModelProvider& modelProvider,
                   LLMProvider provider) override;

  // The block from the entries held now; never fetches or waits.
  std::optional<std::string> cachedRecapSection(const QuibRequest& request) const;
  // The stored ledger of `key`: nothing when the nodes gave no answer, an
  // empty list when there is nothing to read.
  std::optional<std::vector<RecapEntry>> fetchRecapLedger(const RecapKey& key, const QuibRequest& request) const;
  // The model's recap of the summary, or the fallback when the model fails
  // or answers nothing (or "Unknown").
  std::string condenseRecap(const std::string& summary, const ModelProvider& modelProvider, LLMProvider provider) const;

  const RecapStore& store() const { return store_; }
  static RecapKey keyOf(const QuibRequest& request);

 private:
  bool connected() const;
  void writeLedger(const RecapKey& key, const std::vector<RecapEntry>& entries, const QuibRequest& request);
  std::optional<std::string> sectionOf(const RecapKey& key) const;

  QuibCore& core_;
  const std::shared_ptr<LattixFanout> fanout_;
  const EnvironmentSource environment_;
  RecapStore store_;
  // Last: destroyed first, so background work ends while the rest lives.
  tunk::registration::TaskGroup tasks_;
};

}  // namespace quib
