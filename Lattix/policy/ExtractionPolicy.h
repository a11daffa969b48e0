// The stack-wide graph-extraction policy: the entity kinds, the system
// prompt template, predicate aliases, per-item limits, the co-mention rule
// and the hub degree cap. A value record, compared field by field, stored
// as the property list "graph-extraction-policy" and exchanged as JSON by
// the policy route.
//
// Keys: "kinds", "prompt_template" (optional), "predicate_aliases",
// "max_entities", "max_relationships", "co_mention" (optional),
// "hub_degree_cap" (optional); a kind has "name" and "description", the
// co-mention rule "enabled", "predicate" and "skipExplicitlyLinked". No
// defaults are filled on reading: a missing required key fails.
#pragma once

#include "platform/json/CodecFwd.h"
#include "platform/plist/CodecFwd.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lattix {

struct ExtractionPolicy {
  struct KindDef {
    std::string name;
    std::string description;
    friend bool operator==(const KindDef&, const KindDef&) = default;

    void encode(platform::json::Encoder& out) const;
    void encode(platform::plist::Encoder& out) const;
    static KindDef decode(const platform::json::Decoder& in);
    static KindDef decode(const platform::plist::Decoder& in);
  };

  struct CoMentionRule {
    bool enabled = false;
    std::string predicate = "appears with";
    bool skipExplicitlyLinked = true;
    friend bool operator==(const CoMentionRule&, const CoMentionRule&) = default;

    void encode(platform::json::Encoder& out) const;
    void encode(platform::plist::Encoder& out) const;
    static CoMentionRule decode(const platform::json::Decoder& in);
    static CoMentionRule decode(const platform::plist::Decoder& in);
  };

  std::vector<KindDef> kinds;
  std::optional<std::string> promptTemplate;
  std::map<std::string, std::string> predicateAliases;
  std::int64_t maxEntities = 12;
  std::int64_t maxRelationships = 15;
  std::optional<CoMentionRule> coMention;
  std::optional<std::int64_t> hubDegreeCap;

  friend bool operator==(const ExtractionPolicy&, const ExtractionPolicy&) = default;

  // The seven default kinds, no template or aliases, limits 12 and 15, a
  // disabled co-mention rule and a hub degree cap of 24.
  static ExtractionPolicy defaultPolicy();
  // The built-in system-prompt template (511 characters).
  static const std::string& builtInTemplate();

  // The template (or the built-in one) with "{{kinds}}", "{{kind_names}}",
  // "{{max_entities}}" and "{{max_relationships}}" filled in, in that order.
  std::string effectiveSystemPrompt() const;

  void encode(platform::json::Encoder& out) const;
  void encode(platform::plist::Encoder& out) const;
  static ExtractionPolicy decode(const platform::json::Decoder& in);
  static ExtractionPolicy decode(const platform::plist::Decoder& in);
};

}  // namespace lattix
