#include "Lattix/policy/ExtractionPolicy.h"

#include "platform/json/Json.h"
#include "platform/plist/Plist.h"

namespace lattix {
namespace {

template <class Out>
void write(const ExtractionPolicy::KindDef& kind, Out& out) {
  out.object().field("name", kind.name).field("description", kind.description);
}
template <class In>
ExtractionPolicy::KindDef readKind(const In& in) {
  auto object = in.object();
  return {object.template required<std::string>("name"), object.template required<std::string>("description")};
}

template <class Out>
void write(const ExtractionPolicy::CoMentionRule& rule, Out& out) {
  out.object()
      .field("enabled", rule.enabled)
      .field("predicate", rule.predicate)
      .field("skipExplicitlyLinked", rule.skipExplicitlyLinked);
}
template <class In>
ExtractionPolicy::CoMentionRule readRule(const In& in) {
  auto object = in.object();
  return {object.template required<bool>("enabled"), object.template required<std::string>("predicate"),
          object.template required<bool>("skipExplicitlyLinked")};
}

template <class Out>
void write(const ExtractionPolicy& policy, Out& out) {
  out.object()
      .field("kinds", policy.kinds)
      .field("prompt_template", policy.promptTemplate)
      .field("predicate_aliases", policy.predicateAliases)
      .field("max_entities", policy.maxEntities)
      .field("max_relationships", policy.maxRelationships)
      .field("co_mention", policy.coMention)
      .field("hub_degree_cap", policy.hubDegreeCap);
}
template <class In>
ExtractionPolicy readPolicy(const In& in) {
  auto object = in.object();
  return {object.template required<std::vector<ExtractionPolicy::KindDef>>("kinds"),
          object.template optional<std::string>("prompt_template"),
          object.template required<std::map<std::string, std::string>>("predicate_aliases"),
          object.template required<std::int64_t>("max_entities"),
          object.template required<std::int64_t>("max_relationships"),
          object.template optional<ExtractionPolicy::CoMentionRule>("co_mention"),
          object.template optional<std::int64_t>("hub_degree_cap")};
}

void replaceAll(std::string& text, std::string_view placeholder, const std::string& value) {
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

}  // namespace

void ExtractionPolicy::KindDef::encode(platform::json::Encoder& out) const { write(*this, out); }
void ExtractionPolicy::KindDef::encode(platform::plist::Encoder& out) const { write(*this, out); }
ExtractionPolicy::KindDef ExtractionPolicy::KindDef::decode(const platform::json::Decoder& in) { return readKind(in); }
ExtractionPolicy::KindDef ExtractionPolicy::KindDef::decode(const platform::plist::Decoder& in) { return readKind(in); }
void ExtractionPolicy::CoMentionRule::encode(platform::json::Encoder& out) const { write(*this, out); }
void ExtractionPolicy::CoMentionRule::encode(platform::plist::Encoder& out) const { write(*this, out); }
ExtractionPolicy::CoMentionRule ExtractionPolicy::CoMentionRule::decode(const platform::json::Decoder& in) {
  return readRule(in);
}
ExtractionPolicy::CoMentionRule ExtractionPolicy::CoMentionRule::decode(const platform::plist::Decoder& in) {
  return readRule(in);
}
void ExtractionPolicy::encode(platform::json::Encoder& out) const { write(*this, out); }
void ExtractionPolicy::encode(platform::plist::Encoder& out) const { write(*this, out); }
ExtractionPolicy ExtractionPolicy::decode(const platform::json::Decoder& in) { return readPolicy(in); }
ExtractionPolicy ExtractionPolicy::decode(const platform::plist::Decoder& in) { return readPolicy(in); }

ExtractionPolicy ExtractionPolicy::defaultPolicy() {
  ExtractionPolicy policy;
  policy.kinds = {{"person", "A human individual."},
                  {"organization", "A company, institution, or group."},
                  {"place", "A geographic location."},
                  {"event", "A happening at a point or span in time."},
                  {"work", "A created artifact: book, paper, product, system."},
                  {"concept", "An abstract idea, topic, or term."},
                  {"other", "Anything that fits no other kind."}};
  policy.coMention = CoMentionRule{};
  policy.hubDegreeCap = 24;
  return policy;
}

const std::string& ExtractionPolicy::builtInTemplate() {
  static const std::string text =
      "You extract a knowledge graph from text. Respond with ONLY a JSON object \u2014 no prose, no code fences:\n"
      R"({"entities":[{"name":"...","kind":"{{kind_names}}"}],"relationships":[{"subject":"...","predicate":"...","object":"..."}]})"
      "\n"
      "Allowed kinds: {{kinds}}.\n"
      "Rules: at most {{max_entities}} entities and {{max_relationships}} relationships; subject and object MUST "
      "exactly match a name from entities; predicates are short lowercase verb phrases "
      R"(("founded","works at","part of"); keep original name casing; no duplicates.)";
  return text;
}

std::string ExtractionPolicy::effectiveSystemPrompt() const {
  std::string kindList;
  std::string kindNames;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (i > 0) {
      kindList += ", ";
      kindNames += "|";
    }
    kindList += kinds[i].name + " (" + kinds[i].description + ")";
    kindNames += kinds[i].name;
  }
  std::string prompt = promptTemplate.value_or(builtInTemplate());
  replaceAll(prompt, "{{kinds}}", kindList);
  replaceAll(prompt, "{{kind_names}}", kindNames);
  replaceAll(prompt, "{{max_entities}}", std::to_string(maxEntities));
  replaceAll(prompt, "{{max_relationships}}", std::to_string(maxRelationships));
  return prompt;
}

}  // namespace lattix
