// What graph extraction and enrichment read of the node's graph-extraction
// policy. The document store keeps the policy itself (its file, its JSON
// form, its prompt template); the service hands the extractors a source that
// projects the store's current policy onto these rules, read afresh for every
// extraction so that a policy update applies to the next document.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lattix {

struct ExtractionRules {
  // Automatic links between entities mentioned in the same document.
  struct CoMentionRule {
    bool enabled = false;
    std::string predicate = "appears with";
    bool skipExplicitlyLinked = true;
    friend bool operator==(const CoMentionRule&, const CoMentionRule&) = default;
  };

  // The allowed entity kinds' names, in the policy's order; empty allows
  // every kind.
  std::vector<std::string> kindNames = {"person", "organization", "place", "event", "work", "concept", "other"};
  // The system prompt of model extraction, with kinds and limits filled in.
  std::string systemPrompt;
  // Predicates (trimmed, lower-cased) and what they are rewritten to.
  std::map<std::string, std::string> predicateAliases;
  std::int64_t maxEntities = 12;
  std::int64_t maxRelationships = 15;
  std::optional<CoMentionRule> coMention = CoMentionRule{};
  // The degree from which an entity gets no automatic links; none when absent.
  std::optional<std::int64_t> hubDegreeCap = 24;

  friend bool operator==(const ExtractionRules&, const ExtractionRules&) = default;
};

// The rules in force now. Called from any thread.
using ExtractionRulesSource = std::function<ExtractionRules()>;

}  // namespace lattix
