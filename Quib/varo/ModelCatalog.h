// Prices of model calls in credits per token, and the prompt-token
// estimate of a streamed turn.
//
// The catalogue is a fixed table of eight model ids; any other id is
// priced by its prefix ("mistral-large…" as "mistral-large-4",
// "mistral-small…" as "mistral-small", "tinker://…" as
// "thinkingmachines/Inkling-Small", anything else, on-device ids and the
// empty id included, as "mistral-medium"). Immutable after its first use;
// safe from any thread. `TokenLedger::record` prices each call with it.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

namespace quib::Varo {

struct ModelPricing {
  double promptCreditsPerToken = 0;
  double completionCreditsPerToken = 0;

  friend bool operator==(const ModelPricing&, const ModelPricing&) = default;
};

namespace ModelCatalog {
// The table row of `model`, or of its fallback; never fails.
ModelPricing pricing(std::string_view model);
}  // namespace ModelCatalog

namespace StreamBilling {
// A streamed turn's prompt tokens, estimated as the UTF-8 bytes of the
// messages' string "content" values joined with single spaces, divided by
// 4; at least 1.
std::int64_t estimatedPromptTokens(const std::vector<nlohmann::json>& messages);
}  // namespace StreamBilling

}  // namespace quib::Varo
