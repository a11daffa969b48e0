// The read-only queries of a GraphStore: identifier terms and matches, name
// matches, relationship matches by vector, neighbourhoods and the documents
// behind entities and relationships.
#include "Lattix/graph/GraphStore.h"

#include "Kyr/home/Text.h"
#include "Lattix/graph/detail/GraphText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace lattix {
namespace {

constexpr float relationshipFloor = 0.15f;

std::vector<std::string_view> dottedParts(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('.', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

float dot(const std::vector<float>& a, const std::vector<float>& b) {
  float sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
  return sum;
}

std::size_t clampedLimit(std::int64_t limit, std::size_t size) {
  return limit <= 0 ? 0 : std::min(size, static_cast<std::size_t>(limit));
}

bool isNonIdentifierKind(std::string_view kind) { return kind == "file" || kind == "module"; }

}  // namespace

std::vector<std::string> GraphStore::identifierTerms(std::string_view queryText,
                                                     const std::vector<std::string>& entities) {
  std::vector<std::string> result;
  std::unordered_set<std::string> taken;
  const auto add = [&](std::string_view candidate) {
    auto term = detail::trimming(candidate, "`'\" \t\n.,;:?!");
    if (const auto paren = term.find('('); paren != std::string_view::npos) term = term.substr(0, paren);
    if (term.empty() || detail::containsWhitespace(term) || !detail::containsLetter(term)) return;
    if (taken.emplace(term).second) result.emplace_back(term);
  };

  for (const auto& name : entities) add(name);

  const auto quoted = detail::split(queryText, [](std::int32_t c) { return c == '`'; }, true);
  for (std::size_t i = 1; i + 1 < quoted.size(); i += 2) add(quoted[i]);

  const auto isBreak = [](std::int32_t c) {
    switch (c) {
      case '(': case ')': case '[': case ']': case '{': case '}': case '<': case '>':
      case ',': case ';': case '"': case '\'': case '`':
        return true;
      default:
        return detail::isWhitespaceOrNewline(c);
    }
  };
  for (const auto piece : detail::split(queryText, isBreak, false)) {
    const auto word = detail::trimming(piece, ".:?!");
    if (looksLikeIdentifier(word)) add(word);
  }
  return result;
}

bool GraphStore::looksLikeIdentifier(std::string_view word) {
  if (word.empty()) return false;
  bool first = true;
  bool valid = true;
  bool firstOk = false;
  bool upperAfterFirst = false;
  detail::forEachCodePoint(word, [&](std::int32_t c, std::string_view) {
    if (first) {
      firstOk = detail::isLetter(c) || c == '_';
      first = false;
    } else if (detail::isUppercase(c)) {
      upperAfterFirst = true;
    }
    if (!(detail::isLetter(c) || detail::isNumber(c) || c == '_' || c == '.')) valid = false;
  });
  if (!firstOk || !valid) return false;
  if (word.find('.') != std::string_view::npos) return dottedParts(word).size() >= 2;
  if (word.find('_') != std::string_view::npos) return true;
  return upperAfterFirst;
}

std::optional<std::string> GraphStore::identifier(const Entity& entity) {
  if (isNonIdentifierKind(entity.kind)) return std::nullopt;
  std::string_view name = kyr::text::trimmingWhitespaceAndNewlines(entity.name);
  std::string text(name);
  for (const std::string_view prefix : {"sym:", "type:", "memory:"}) {
    if (name.starts_with(prefix)) {
      const auto rest = name.substr(prefix.size());
      const auto pieces = detail::splitAtWhitespace(rest);
      text = pieces.empty() ? std::string(rest) : std::string(pieces.back());
      break;
    }
  }
  if (detail::containsWhitespace(text)) return std::nullopt;
  if (const auto paren = text.find('('); paren != std::string::npos) text.resize(paren);
  if (const auto extension = text.find("+ext@"); extension != std::string::npos) text.resize(extension);
  if (text.empty()) return std::nullopt;
  return text;
}

std::vector<GraphStore::EntityMatch> GraphStore::matchIdentifiers(const std::vector<std::string>& terms,
                                                                  std::int64_t hubDegreeCap,
                                                                  std::int64_t limit) const {
  std::vector<std::vector<std::string_view>> termParts;
  for (const auto& term : terms) {
    auto parts = dottedParts(term);
    if (!parts.empty()) termParts.push_back(std::move(parts));
  }
  if (termParts.empty()) return {};
  std::unordered_set<std::string_view> lastParts;
  for (const auto& parts : termParts) lastParts.insert(parts.back());

  std::vector<EntityMatch> matches;
  for (const auto& [id, entity] : *entities_) {
    if (static_cast<std::int64_t>(entity.documentIds.size()) > hubDegreeCap) continue;
    const auto name = identifier(entity);
    if (!name) continue;
    const auto parts = dottedParts(*name);
    if (parts.empty() || !lastParts.contains(parts.back())) continue;
    float score = 0;
    for (const auto& term : termParts) {
      if (term.back() != parts.back()) continue;
      if (term.size() == parts.size() && std::equal(term.begin(), term.end(), parts.begin())) {
        score = std::max(score, 1.0f);
      } else if (term.size() == 1) {
        score = std::max(score, 0.6f);
      } else if (term.size() < parts.size() && std::equal(term.begin(), term.end(), parts.end() - term.size())) {
        score = std::max(score, 0.8f);
      }
    }
    if (score > 0) matches.push_back({entity, score});
  }
  std::stable_sort(matches.begin(), matches.end(), [](const EntityMatch& a, const EntityMatch& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.entity.documentIds.size() != b.entity.documentIds.size()) {
      return a.entity.documentIds.size() < b.entity.documentIds.size();
    }
    return a.entity.name < b.entity.name;
  });
  matches.resize(clampedLimit(limit, matches.size()));
  return matches;
}

std::vector<GraphStore::EntityMatch> GraphStore::matchEntities(const std::optional<std::string>& nameQuery,
                                                               const std::optional<IdSet>& kinds,
                                                               std::int64_t limit) const {
  if (!nameQuery) return {};
  const auto normalizedQuery = normalizeName(*nameQuery);
  const auto queryPieces = detail::split(normalizedQuery, [](std::int32_t c) { return c == ' '; }, false);
  if (queryPieces.empty()) return {};
  const std::unordered_set<std::string_view> queryTokens(queryPieces.begin(), queryPieces.end());

  std::vector<EntityMatch> matches;
  for (const auto& [id, entity] : *entities_) {
    if (kinds && !kinds->contains(entity.kind)) continue;
    const auto normalized = normalizeName(entity.name);
    const auto tokens = detail::split(normalized, [](std::int32_t c) { return c == ' '; }, false);
    if (std::any_of(tokens.begin(), tokens.end(), [&](std::string_view t) { return queryTokens.contains(t); })) {
      matches.push_back({entity, 1.0f});
    }
  }
  matches.resize(clampedLimit(limit, matches.size()));
  return matches;
}

std::vector<GraphStore::RelationshipMatch> GraphStore::matchRelationships(const std::vector<float>& embedding,
                                                                          const IdSet& seeds,
                                                                          std::int64_t limit) const {
  if (embedding.empty()) return {};
  std::unordered_map<std::string, float> predicateScores;
  for (const auto& [id, predicate] : *predicates_) {
    if (!predicate.embedding || predicate.embedding->size() != embedding.size()) continue;
    const auto score = dot(*predicate.embedding, embedding);
    if (score >= relationshipFloor) predicateScores.emplace(id, score);
  }
  constexpr float none = -std::numeric_limits<float>::infinity();
  std::vector<RelationshipMatch> matches;
  for (const auto& [id, relationship] : *relationships_) {
    auto predicateId = predicateID(relationship.predicate);
    const float r = relationship.embedding && relationship.embedding->size() == embedding.size()
                        ? dot(*relationship.embedding, embedding)
                        : none;
    const auto predicateScore = predicateScores.find(predicateId);
    const float p = predicateScore != predicateScores.end() ? 0.8f * predicateScore->second : none;
    float score = std::max(p, r);
    const bool seeded = !seeds.empty() && (seeds.contains(relationship.subjectId) || seeds.contains(relationship.objectId));
    if (seeded) {
      score = std::max(score, relationshipFloor);
    } else if (!(score >= relationshipFloor)) {
      continue;
    }
    matches.push_back({relationship, score, std::move(predicateId)});
  }
  std::stable_sort(matches.begin(), matches.end(), [](const RelationshipMatch& a, const RelationshipMatch& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.relationship.weight > b.relationship.weight;
  });
  matches.resize(clampedLimit(limit, matches.size()));
  return matches;
}

IdSet GraphStore::endpointIds(const IdSet& relationshipIds) const {
  IdSet result;
  for (const auto& id : relationshipIds) {
    if (auto it = relationships_->find(id); it != relationships_->end()) {
      result.insert(it->second.subjectId);
      result.insert(it->second.objectId);
    }
  }
  return result;
}

GraphStore::Neighborhood GraphStore::neighborhood(const IdSet& seeds, std::int64_t hops) const {
  Neighborhood result{seeds, {}};
  if (hops <= 0) return result;
  IdSet frontier = seeds;
  for (std::int64_t hop = 0; hop < hops && !frontier.empty(); ++hop) {
    const IdSet visited = result.entities;
    IdSet next;
    for (const auto& entityId : frontier) {
      const auto links = adjacency_->find(entityId);
      if (links == adjacency_->end()) continue;
      for (const auto& relationshipId : links->second) {
        const auto relationship = relationships_->find(relationshipId);
        if (relationship == relationships_->end()) continue;
        result.relationships.insert(relationshipId);
        const auto& other = relationship->second.subjectId == entityId ? relationship->second.objectId
                                                                       : relationship->second.subjectId;
        if (!visited.contains(other)) next.insert(other);
      }
    }
    result.entities.insert(next.begin(), next.end());
    frontier = std::move(next);
  }
  return result;
}

IdSet GraphStore::documentsLinkedToEntities(const IdSet& entityIds) const {
  IdSet result;
  for (const auto& id : entityIds) {
    if (auto it = entities_->find(id); it != entities_->end()) {
      result.insert(it->second.documentIds.begin(), it->second.documentIds.end());
    }
  }
  return result;
}

IdSet GraphStore::documentsLinkedToRelationships(const IdSet& relationshipIds) const {
  IdSet result;
  for (const auto& id : relationshipIds) {
    if (auto it = relationships_->find(id); it != relationships_->end()) {
      result.insert(it->second.documentIds.begin(), it->second.documentIds.end());
    }
  }
  return result;
}

}  // namespace lattix
