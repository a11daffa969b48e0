// Graph extraction through the hosted vendor's chat API.
//
// Each extraction sends the policy's system prompt and the document's texts
// (joined with one blank and cut to `maxInputChars` user-perceived
// characters) and parses the reply with GraphExtractionParser. At most two
// vendor requests run at once over extract() and respond() together;
// further callers wait in arrival order and are handed a slot as a request
// ends, failures included. Nothing is logged here and nothing is retried.
//
// Thread-safety: every member may be called from any thread; calls block.
#pragma once

#include "Lattix/providers/HandOverSlots.h"
#include "Lattix/providers/extraction/ExtractionPolicySource.h"
#include "Lattix/policy/ExtractionPolicyStore.h"
#include "Lattix/providers/extraction/GraphExtracting.h"
#include "Lattix/providers/vendor/NetworkService.h"

#include <cstddef>
#include <string>

namespace lattix {

class MistralGraphExtractionProvider final : public GraphExtracting {
 public:
  static constexpr std::size_t maxConcurrentExtractions = 2;
  static constexpr std::int64_t extractionMaxTokens = 800;

  // Sends requests for `model` through `network`, with at most
  // `maxInputChars` characters of input, under the policy `policy` gives.
  MistralGraphExtractionProvider(std::string model, std::size_t maxInputChars, NetworkService network,
                                 ExtractionPolicySource policy = &ExtractionPolicyStore::current);

  // Throws the vendor client's errors, or GraphExtractionParser::ParseError
  // (noJSONObject also when the reply has no choice).
  GraphPayload extract(const std::vector<std::string>& texts, spdlog::logger& logger) override;
  // Nothing when the reply has no choice.
  std::optional<std::string> respond(const std::string& instructions, const std::string& input, std::int64_t maxTokens,
                                     spdlog::logger& logger) override;

  const std::string& model() const noexcept { return model_; }
  // The extraction slots: taken, and callers waiting.
  HandOverSlots::Load load() const { return slots_.load(); }

 private:
  Requests::Chat::Get::Result ask(const std::string& instructions, const std::string& input, std::int64_t maxTokens);

  std::string model_;
  std::size_t maxInputChars_;
  NetworkService network_;
  ExtractionPolicySource policy_;
  HandOverSlots slots_{maxConcurrentExtractions};
};

}  // namespace lattix
