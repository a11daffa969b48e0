// A stand-in for the recap ledger as chat turns use it: records every call
// in order (with the vendor-egress refusal in force at the time), answers
// hydration with a finished handle and the recap section with the text the
// test set. Thread-safe.
#pragma once

#include "Quib/core/ConversationRecaps.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quib::testing {

class FakeRecaps : public ConversationRecaps {
 public:
  struct Call {
    // "clear", "hydrate", "section" or "record".
    std::string name;
    std::string ownerId;
    // The summary of a "record" call.
    std::string summary;
    std::optional<std::string> egressRefusal;
  };

  // What recapSection answers; nothing by default.
  void setSection(std::optional<std::string> section);

  void clearRecap(const QuibRequest& request) override;
  std::optional<Hydration> startRecapHydration(const QuibRequest& request) override;
  std::optional<std::string> recapSection(const QuibRequest& request, const std::optional<Hydration>& hydration) override;
  void recordRecap(const std::string& summary, const QuibRequest& request, const ModelProvider& modelProvider,
                   LLMProvider provider) override;

  std::vector<Call> calls() const;

 private:
  void record(std::string name, const QuibRequest& request, std::string summary = {});

  mutable std::mutex lock_;
  std::optional<std::string> section_;
  std::vector<Call> calls_;
};

}  // namespace quib::testing
