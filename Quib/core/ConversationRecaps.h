// The recap ledger of conversations as a chat turn uses it: forget an
// owner's recap, start loading it, build the "EARLIER IN THIS
// CONVERSATION" section of the system prompt from it, and record a new
// conversation summary in it. The chat service's recap ledger implements
// it; a turn assembled without one has no recap.
//
// Implementations are thread-safe and never throw.
#pragma once

#include "Quib/core/QuibRequest.h"
#include "Quib/providers/ModelProvider.h"

#include <future>
#include <optional>
#include <string>

namespace quib {

class ConversationRecaps {
 public:
  using Hydration = std::shared_future<void>;

  virtual ~ConversationRecaps() = default;

  // Forgets the recap kept for the request's owner and calling app.
  virtual void clearRecap(const QuibRequest& request) = 0;
  // Starts loading the recap of the request's owner and app when none is
  // held yet; the loading's handle, or nothing when nothing was started.
  virtual std::optional<Hydration> startRecapHydration(const QuibRequest& request) = 0;
  // The recap section built from the held entries, after waiting briefly
  // for `hydration` when nothing is held yet; nothing without entries.
  virtual std::optional<std::string> recapSection(const QuibRequest& request,
                                                  const std::optional<Hydration>& hydration) = 0;
  // Records a conversation summary in the recap of the request's owner and
  // app.
  virtual void recordRecap(const std::string& summary, const QuibRequest& request, const ModelProvider& modelProvider,
                           LLMProvider provider) = 0;
};

}  // namespace quib
