#include "Lattix/providers/extraction/KeywordGraphExtractionProvider.h"

#include "Lattix/text/TagGenerator.h"

#include <algorithm>

namespace lattix {

KeywordGraphExtractionProvider::KeywordGraphExtractionProvider(ExtractionPolicySource policy)
    : KeywordGraphExtractionProvider(&TagGenerator::generate, std::move(policy)) {}

KeywordGraphExtractionProvider::KeywordGraphExtractionProvider(KeywordTagger tags, ExtractionPolicySource policy)
    : tags_(std::move(tags)), policy_(std::move(policy)) {}

GraphPayload KeywordGraphExtractionProvider::extract(const std::vector<std::string>& texts, spdlog::logger&) {
  auto limit = static_cast<std::size_t>(std::max<std::int64_t>(policy_().maxEntities, 0));
  GraphPayload payload;
  for (auto& tag : tags_(texts)) {
    if (payload.entities.size() >= limit) break;
    payload.entities.push_back({std::move(tag), "concept"});
  }
  return payload;
}

std::optional<std::string> KeywordGraphExtractionProvider::respond(const std::string&, const std::string&, std::int64_t,
                                                                   spdlog::logger&) {
  return std::nullopt;
}

}  // namespace lattix
