#include "Lattix/providers/enrichment/CodeRelationEnrichment.h"

#include "Lattix/graph/detail/GraphText.h"
#include "platform/json/Json.h"
#include "platform/unicode/CaseMapping.h"
#include "platform/unicode/Graphemes.h"

#include <spdlog/spdlog.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <map>

namespace lattix {
namespace {

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (const auto& part : parts) {
    if (&part != &parts.front()) text += separator;
    text += part;
  }
  return text;
}

// `text` without punctuation characters (Unicode category P) at its ends.
std::string_view trimmingPunctuation(std::string_view text) {
  struct Piece {
    bool punctuation;
    std::string_view bytes;
  };
  std::vector<Piece> pieces;
  detail::forEachCodePoint(text, [&](std::int32_t codePoint, std::string_view bytes) {
    pieces.push_back({u_ispunct(codePoint) != 0, bytes});
  });
  std::size_t first = 0;
  std::size_t last = pieces.size();
  while (first < last && pieces[first].punctuation) ++first;
  while (last > first && pieces[last - 1].punctuation) --last;
  if (first == last) return {};
  auto begin = pieces[first].bytes.data();
  auto end = pieces[last - 1].bytes.data() + pieces[last - 1].bytes.size();
  return {begin, static_cast<std::size_t>(end - begin)};
}

// The part of a type's name after its first colon; the whole name when it
// has none or nothing stands on either side.
std::string displayName(const std::string& name) {
  auto colon = name.find(':');
  if (colon == std::string::npos) return name;
  auto after = name.substr(colon + 1);
  if (!after.empty()) return after;
  auto before = name.substr(0, colon);
  return before.empty() ? name : before;
}

}  // namespace

const std::set<std::string>& CodeRelationEnrichment::typeKinds() {
  static const std::set<std::string> kinds = {"struct",   "class",     "actor", "enum",
                                              "protocol", "interface", "trait", "type"};
  return kinds;
}

const std::string& CodeRelationEnrichment::instructions() {
  static const std::string text =
      "You read the code of one source file and say, for each type it declares, the end goal that type serves in "
      "its program: what it is for, not what it is made of. Write each goal as a short phrase of two to six words "
      "that another project solving the same problem would also write, such as \"persist settings between "
      "launches\", \"stream a model's reply to the screen\" or \"retry a failed network request\". When one of the "
      "goals already known says the same thing, write it exactly as it is listed. Leave out a type that only serves "
      "its own file.\n"
      "Respond with ONLY a JSON object \u2014 no prose, no code fences: "
      R"({"goals":[{"type":"<a type listed>","goal":"..."}]})";
  return text;
}

std::optional<GraphPayload> CodeRelationEnrichment::relate(const BatchPutItem& item, GraphExtracting& extractor,
                                                           const GraphStore* existingGraph, spdlog::logger& logger) {
  auto declared = types(item.graph);
  if (declared.empty()) return std::nullopt;
  auto text = joined(item.texts, "\n\n");
  auto known = goals(existingGraph, text, knownGoalLimit);
  std::vector<std::string> shown;
  for (const auto& type : declared) shown.push_back(type.display);
  auto question = input(shown, known, platform::unicode::firstGraphemes(text, maxCodeCharacters));

  std::optional<std::string> reply;
  try {
    reply = extractor.respond(instructions(), question, maxTokens, logger);
  } catch (const std::exception& error) {
    if (logger.should_log(spdlog::level::warn)) {
      logger.warn("Code relations failed for doc {}: {} \u2014 filed without them", item.id, error.what());
    }
    return std::nullopt;
  }
  if (!reply) return std::nullopt;

  std::vector<std::string> projects;
  for (const auto& entity : item.graph.entities) {
    if (entity.kind == "project") projects.push_back(entity.name);
  }
  auto parsed = parse(*reply, declared, projects);
  if (parsed.relationships.empty()) return std::nullopt;
  return merged(item.graph, parsed);
}

std::vector<CodeRelationEnrichment::TypePair> CodeRelationEnrichment::types(const GraphPayload& payload) {
  std::set<std::string> declared;
  for (const auto& relation : payload.relationships) {
    if (platform::unicode::lowercased(relation.predicate) == "declares") declared.insert(relation.object);
  }
  std::vector<TypePair> pairs;
  std::set<std::string> shown;
  for (const auto& entity : payload.entities) {
    if (!typeKinds().contains(platform::unicode::lowercased(entity.kind))) continue;
    if (!declared.empty() && !declared.contains(entity.name)) continue;
    auto display = displayName(entity.name);
    if (!shown.insert(display).second) continue;
    pairs.push_back({std::move(display), entity.name});
    if (pairs.size() == maxTypes) break;
  }
  return pairs;
}

std::vector<std::string> CodeRelationEnrichment::goals(const GraphStore* graph, std::string_view text,
                                                       std::size_t limit) {
  if (graph == nullptr) return {};
  std::set<std::string> words;
  auto lowered = platform::unicode::lowercased(text);
  for (auto piece : detail::split(
           lowered, [](std::int32_t c) { return !detail::isLetter(c) && !detail::isNumber(c); }, false)) {
    words.emplace(piece);
  }
  struct Candidate {
    std::size_t shared;
    std::int64_t mentions;
    std::string name;
  };
  std::vector<Candidate> candidates;
  for (const auto& [id, entity] : graph->entities()) {
    if (entity.kind != "goal") continue;
    std::set<std::string> pieces;
    for (auto piece : detail::split(
             entity.name, [](std::int32_t c) { return c == ' '; }, false))
      pieces.emplace(piece);
    auto shared = static_cast<std::size_t>(
        std::count_if(pieces.begin(), pieces.end(), [&](const std::string& piece) { return words.contains(piece); }));
    candidates.push_back({shared, entity.mentionCount, entity.name});
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.shared != b.shared) return a.shared > b.shared;
    if (a.mentions != b.mentions) return a.mentions > b.mentions;
    return a.name < b.name;
  });
  std::vector<std::string> names;
  for (std::size_t i = 0; i < candidates.size() && i < limit; ++i) names.push_back(std::move(candidates[i].name));
  return names;
}

std::string CodeRelationEnrichment::input(const std::vector<std::string>& types, const std::vector<std::string>& goals,
                                          std::string_view code) {
  std::vector<std::string> sections = {"Types: " + joined(types, ", ")};
  if (!goals.empty()) {
    std::vector<std::string> lines;
    for (const auto& goal : goals) lines.push_back("- " + goal);
    sections.push_back("Goals already known:\n" + joined(lines, "\n"));
  }
  sections.push_back("The file's code:\n" + std::string(code));
  return joined(sections, "\n\n");
}

std::optional<std::string> CodeRelationEnrichment::goal(std::string_view text) {
  auto lowered = platform::unicode::lowercased(text);
  std::vector<std::string> words;
  for (auto piece : detail::splitAtWhitespace(lowered)) {
    auto word = trimmingPunctuation(piece);
    if (!word.empty()) words.emplace_back(word);
  }
  if (words.empty() || words.size() > 8) return std::nullopt;
  return joined(words, " ");
}

GraphPayload CodeRelationEnrichment::parse(std::string_view reply, const std::vector<TypePair>& types,
                                           const std::vector<std::string>& projects) {
  auto open = reply.find('{');
  auto close = reply.rfind('}');
  if (open == std::string_view::npos || close == std::string_view::npos || open >= close) return {};
  nlohmann::json document;
  try {
    document = platform::json::parse(reply.substr(open, close - open + 1));
  } catch (const platform::json::DecodeError&) {
    return {};
  }
  if (!document.is_object()) return {};
  auto goalList = document.find("goals");
  if (goalList == document.end() || !goalList->is_array()) return {};
  if (!std::all_of(goalList->begin(), goalList->end(), [](const nlohmann::json& e) { return e.is_object(); })) {
    return {};
  }

  std::map<std::string, std::string> entityOfDisplay;
  for (const auto& type : types) entityOfDisplay.emplace(type.display, type.entity);

  GraphPayload payload;
  std::set<std::string> goalNames;
  std::set<std::string> relationKeys;
  auto relate = [&](const std::string& subject, const char* predicate, const std::string& object) {
    if (!relationKeys.insert(subject + "|" + predicate + "|" + object).second) return;
    payload.relationships.push_back({subject, predicate, object, std::nullopt, std::nullopt});
  };
  for (const auto& element : *goalList) {
    auto type = element.find("type");
    if (type == element.end() || !type->is_string()) continue;
    auto written = std::string(detail::trimming(type->get_ref<const std::string&>(), "` "));
    auto found = entityOfDisplay.find(written);
    if (found == entityOfDisplay.end()) {
      auto parts = detail::split(
          written, [](std::int32_t c) { return c == '.'; }, false);
      found = entityOfDisplay.find(parts.empty() ? written : std::string(parts.back()));
    }
    if (found == entityOfDisplay.end()) continue;
    auto goalText = element.find("goal");
    if (goalText == element.end() || !goalText->is_string()) continue;
    auto name = goal(goalText->get_ref<const std::string&>());
    if (!name) continue;
    if (goalNames.insert(*name).second) payload.entities.push_back({*name, "goal"});
    relate(found->second, "serves", *name);
    for (const auto& project : projects) relate(project, "pursues", *name);
  }
  return payload;
}

GraphPayload CodeRelationEnrichment::merged(GraphPayload base, const GraphPayload& adding) {
  for (const auto& entity : adding.entities) {
    if (std::find(base.entities.begin(), base.entities.end(), entity) == base.entities.end()) {
      base.entities.push_back(entity);
    }
  }
  base.relationships.insert(base.relationships.end(), adding.relationships.begin(), adding.relationships.end());
  return base;
}

}  // namespace lattix
