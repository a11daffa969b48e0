// Graph extraction without a language model: the document's most frequent
// keywords become entities of kind "concept"; no relations are found.
//
// Stateless apart from its two sources; safe from any thread; never fails.
#pragma once

#include "Lattix/providers/extraction/ExtractionPolicySource.h"
#include "Lattix/policy/ExtractionPolicyStore.h"
#include "Lattix/providers/extraction/GraphExtracting.h"

#include <functional>
#include <string>
#include <vector>

namespace lattix {

// The keyword tags of a document's texts, most frequent first.
using KeywordTagger = std::function<std::vector<std::string>(const std::vector<std::string>& texts)>;

class KeywordGraphExtractionProvider final : public GraphExtracting {
 public:
  // Tags with the store's TagGenerator.
  explicit KeywordGraphExtractionProvider(ExtractionPolicySource policy = &ExtractionPolicyStore::current);
  KeywordGraphExtractionProvider(KeywordTagger tags, ExtractionPolicySource policy);

  // The first maxEntities tags (none for a limit below 1), each as a
  // "concept" entity.
  GraphPayload extract(const std::vector<std::string>& texts, spdlog::logger& logger) override;
  // Always nothing: there is no model to ask.
  std::optional<std::string> respond(const std::string& instructions, const std::string& input, std::int64_t maxTokens,
                                     spdlog::logger& logger) override;

 private:
  KeywordTagger tags_;
  ExtractionPolicySource policy_;
};

}  // namespace lattix
