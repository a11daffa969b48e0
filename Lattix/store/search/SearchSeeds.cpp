#include "Lattix/store/search/SearchSeeds.h"

#include "Lattix/policy/ExtractionPolicyStore.h"

#include <algorithm>
#include <cstdint>

namespace lattix {
namespace {

constexpr std::int64_t kNamedEntities = 8;
constexpr std::int64_t kNearRelationships = 12;
constexpr std::int64_t kIdentifierMatches = 32;

std::map<std::string, float> identifierScores(const GraphStore& graph, std::size_t documentCount,
                                              const SearchQuery& query) {
  std::map<std::string, float> scores;
  const auto terms = GraphStore::identifierTerms(query.text, query.terms);
  if (terms.empty()) return scores;
  const auto cap = std::max<std::int64_t>(static_cast<std::int64_t>(documentCount) / 20,
                                          ExtractionPolicyStore::current().hubDegreeCap.value_or(24));
  for (const auto& match : graph.matchIdentifiers(terms, cap, kIdentifierMatches)) {
    auto [entry, fresh] = scores.try_emplace(match.entity.id, match.score);
    if (!fresh) entry->second = std::max(entry->second, match.score);
  }
  return scores;
}

}  // namespace

SearchSeeds seedSearch(const GraphStore& graph, std::size_t documentCount, const SearchQuery& query, bool code) {
  SearchSeeds seeds;
  if (graph.entities().empty()) return seeds;
  if (code) {
    seeds.identifierScores = identifierScores(graph, documentCount, query);
    for (const auto& [id, score] : seeds.identifierScores) seeds.entityIds.insert(id);
    return seeds;
  }
  std::string nameQuery = query.text;
  for (const auto& term : query.terms) nameQuery += " " + term;
  for (const auto& match : graph.matchEntities(nameQuery, std::nullopt, kNamedEntities)) {
    seeds.entityIds.insert(match.entity.id);
  }
  auto take = [&](const std::vector<GraphStore::RelationshipMatch>& matches) {
    for (const auto& match : matches) {
      seeds.relationshipIds.insert(match.relationship.id);
      seeds.predicateIds.insert(match.predicateId);
    }
  };
  if (!query.vectors.empty()) take(graph.matchRelationships(query.vectors.front(), seeds.entityIds, kNearRelationships));
  if (!query.termVector.empty()) take(graph.matchRelationships(query.termVector, {}, kNearRelationships));
  return seeds;
}

}  // namespace lattix
