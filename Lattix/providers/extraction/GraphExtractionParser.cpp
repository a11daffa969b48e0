#include "Lattix/providers/extraction/GraphExtractionParser.h"

#include "Kyr/home/Text.h"
#include "Lattix/graph/GraphStore.h"
#include "Lattix/policy/ExtractionPolicyStore.h"
#include "platform/json/Json.h"

#include <algorithm>
#include <set>

namespace lattix {
namespace {

using nlohmann::json;

struct RawEntity {
  std::string name;
  std::optional<std::string> kind;
};

struct RawRelation {
  std::string subject;
  std::string predicate;
  std::string object;
};

std::string trimmed(std::string_view text) { return std::string(kyr::text::trimmingWhitespaceAndNewlines(text)); }

// The members of `key`: none when missing or null; a value of another type
// spoils the whole answer.
const json::array_t* arrayMember(const json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  if (!found->is_array())
    throw GraphExtractionParser::ParseError(GraphExtractionParser::ParseError::Kind::decodeFailed);
  return &found->get_ref<const json::array_t&>();
}

// A bare string is a name; an object needs a string "name" and may have a
// string "kind". Anything else is no entity.
std::optional<RawEntity> entityOf(const json& element) {
  if (element.is_string()) return RawEntity{element.get<std::string>(), std::nullopt};
  if (!element.is_object()) return std::nullopt;
  auto name = element.find("name");
  if (name == element.end() || !name->is_string()) return std::nullopt;
  auto kind = element.find("kind");
  if (kind == element.end() || kind->is_null()) return RawEntity{name->get<std::string>(), std::nullopt};
  if (!kind->is_string()) return std::nullopt;
  return RawEntity{name->get<std::string>(), kind->get<std::string>()};
}

// An object with string "subject", "predicate" and "object", or an array of
// exactly three strings in that order.
std::optional<RawRelation> relationOf(const json& element) {
  if (element.is_array()) {
    if (element.size() != 3 ||
        !std::all_of(element.begin(), element.end(), [](const json& e) { return e.is_string(); })) {
      return std::nullopt;
    }
    return RawRelation{element[0].get<std::string>(), element[1].get<std::string>(), element[2].get<std::string>()};
  }
  if (!element.is_object()) return std::nullopt;
  std::string parts[3];
  const char* keys[3] = {"subject", "predicate", "object"};
  for (int i = 0; i < 3; ++i) {
    auto found = element.find(keys[i]);
    if (found == element.end() || !found->is_string()) return std::nullopt;
    parts[i] = found->get<std::string>();
  }
  return RawRelation{parts[0], parts[1], parts[2]};
}

std::string allowedKind(std::string kind, const std::vector<std::string>& allowed) {
  if (allowed.empty() || std::find(allowed.begin(), allowed.end(), kind) != allowed.end()) return kind;
  if (std::find(allowed.begin(), allowed.end(), "concept") != allowed.end()) return "concept";
  return allowed.front();
}

}  // namespace

GraphExtractionParser::ParseError::ParseError(Kind kind)
    : std::runtime_error(kind == Kind::noJSONObject ? "noJSONObject" : "decodeFailed"), kind_(kind) {}

GraphPayload GraphExtractionParser::parse(std::string_view answer, const std::optional<ExtractionPolicy>& given) {
  const auto policy = given ? *given : ExtractionPolicyStore::current();
  const auto entityCap = std::min(policy.maxEntities, entityLimit);
  const auto relationshipCap = std::min(policy.maxRelationships, relationshipLimit);

  std::vector<std::string> allowed;
  for (const auto& definition : policy.kinds) {
    auto kind = kyr::text::lowercased(kyr::text::trimmingWhitespaceAndNewlines(definition.name));
    allowed.push_back(kind.empty() ? "concept" : kind);
  }

  auto open = answer.find('{');
  auto close = answer.rfind('}');
  if (open == std::string_view::npos || close == std::string_view::npos || open >= close) {
    throw ParseError(ParseError::Kind::noJSONObject);
  }
  json document;
  try {
    document = platform::json::parse(answer.substr(open, close - open + 1));
  } catch (const platform::json::DecodeError&) {
    throw ParseError(ParseError::Kind::decodeFailed);
  }
  if (!document.is_object()) throw ParseError(ParseError::Kind::decodeFailed);
  const auto* entities = arrayMember(document, "entities");
  const auto* relationships = arrayMember(document, "relationships");

  GraphPayload payload;
  std::set<std::string> entityKeys;
  std::set<std::string> knownNames;
  if (entities != nullptr && entityCap > 0) {
    for (const auto& element : *entities) {
      auto entity = entityOf(element);
      if (!entity) continue;
      auto name = trimmed(entity->name);
      if (name.empty()) continue;
      auto kind = allowedKind(GraphStore::normalizeKind(entity->kind.value_or("concept")), allowed);
      auto normalizedName = GraphStore::normalizeName(name);
      if (!entityKeys.insert(kind + "|" + normalizedName).second) continue;
      payload.entities.push_back({std::move(name), std::move(kind)});
      knownNames.insert(std::move(normalizedName));
      if (static_cast<std::int64_t>(payload.entities.size()) >= entityCap) break;
    }
  }

  std::set<std::string> relationKeys;
  if (relationships != nullptr && relationshipCap > 0 && !payload.entities.empty()) {
    for (const auto& element : *relationships) {
      auto relation = relationOf(element);
      if (!relation) continue;
      auto subject = trimmed(relation->subject);
      auto object = trimmed(relation->object);
      auto predicate = kyr::text::lowercased(kyr::text::trimmingWhitespaceAndNewlines(relation->predicate));
      if (auto alias = policy.predicateAliases.find(predicate); alias != policy.predicateAliases.end()) {
        predicate = alias->second;
      }
      auto normalizedSubject = GraphStore::normalizeName(subject);
      auto normalizedObject = GraphStore::normalizeName(object);
      if (predicate.empty() || !knownNames.contains(normalizedSubject) || !knownNames.contains(normalizedObject)) {
        continue;
      }
      if (!relationKeys.insert(normalizedSubject + "|" + predicate + "|" + normalizedObject).second) continue;
      payload.relationships.push_back(
          {std::move(subject), std::move(predicate), std::move(object), std::nullopt, std::nullopt});
      if (static_cast<std::int64_t>(payload.relationships.size()) >= relationshipCap) break;
    }
  }
  return payload;
}

}  // namespace lattix
