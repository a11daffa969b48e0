#include "Lattix/policy/ExtractionRoute.h"

#include "Lattix/graph/GraphStore.h"
#include "Lattix/text/TagGenerator.h"
#include "platform/unicode/CaseMapping.h"

#include <algorithm>
#include <set>

namespace lattix {

ExtractionRoute extractionRoute(std::optional<MediaType> mediaType) {
  if (!mediaType || *mediaType == MediaType::text) return ExtractionRoute::keywords;
  return *mediaType == MediaType::code ? ExtractionRoute::identifiers : ExtractionRoute::skip;
}

RoutedEntities routeEntities(ExtractionRoute route, const std::vector<std::string>& texts, std::int64_t cap) {
  switch (route) {
    case ExtractionRoute::keywords: {
      RoutedEntities routed{{}, true};
      for (auto& tag : TagGenerator::generate(texts)) routed.entities.push_back({std::move(tag), "concept"});
      return routed;
    }
    case ExtractionRoute::identifiers:
      return {CodeIdentifierExtractor::entities(texts, cap), false};
    case ExtractionRoute::skip:
      break;
  }
  return {};
}

std::vector<EntityIn> CodeIdentifierExtractor::entities(const std::vector<std::string>& texts, std::int64_t cap) {
  std::string joined;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += texts[i];
  }
  const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(cap, 1));
  std::vector<EntityIn> entities;
  std::set<std::string> seen;
  for (const auto& term : GraphStore::identifierTerms(joined, {})) {
    if (entities.size() >= limit) break;
    if (!seen.insert(platform::unicode::lowercased(term)).second) continue;
    entities.push_back({"sym:" + term, "concept"});
  }
  return entities;
}

}  // namespace lattix
