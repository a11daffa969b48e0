#include "Lattix/store/put/FilingChecks.h"

#include "Lattix/files/DocumentFiles.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace lattix {

FilingLimits FilingLimits::configured() {
  FilingLimits limits;
  const char* setting = std::getenv(std::string(maxTextBytesSetting).c_str());
  if (setting == nullptr) return limits;
  const std::string_view text(setting);
  std::size_t bytes = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bytes);
  if (error == std::errc() && end == text.data() + text.size() && bytes > 0) limits.maxTextBytes = bytes;
  return limits;
}

std::string shownId(std::string_view id) {
  constexpr std::size_t shown = 64;
  std::string_view head = id;
  if (id.size() > shown) {
    std::size_t cut = shown;
    while (cut > 0 && (static_cast<unsigned char>(id[cut]) & 0xC0u) == 0x80u) --cut;
    head = id.substr(0, cut);
  }
  std::string text = "\"";
  for (const char c : head) {
    if (c == '\0') {
      text += "\\0";
    } else {
      text += c;
    }
  }
  text += head.size() < id.size() ? "\u2026\"" : "\"";
  return text;
}

std::optional<std::string> nulFault(std::string_view value, std::string_view what) {
  if (value.find('\0') == std::string_view::npos) return std::nullopt;
  return std::string(what) + " holds a NUL character";
}

std::optional<std::string> vectorFault(std::span<const float> vector, std::string_view what) {
  for (std::size_t i = 0; i < vector.size(); ++i) {
    if (!std::isfinite(vector[i])) {
      return std::string(what) + " has a number that is not finite at position " + std::to_string(i);
    }
  }
  return std::nullopt;
}

std::optional<std::string> textsFault(const std::vector<std::string>& texts, const FilingLimits& limits) {
  return textsFault(std::vector<std::string_view>(texts.begin(), texts.end()), limits);
}

std::optional<std::string> textsFault(const std::vector<std::string_view>& texts, const FilingLimits& limits) {
  std::size_t bytes = 0;
  for (std::size_t j = 0; j < texts.size(); ++j) {
    if (auto fault = nulFault(texts[j], "text " + std::to_string(j))) return fault;
    bytes += texts[j].size();
  }
  if (bytes > limits.maxTextBytes) {
    return "its texts hold " + std::to_string(bytes) + " bytes; a document may hold at most " +
           std::to_string(limits.maxTextBytes) + " (" + std::string(FilingLimits::maxTextBytesSetting) + ")";
  }
  return std::nullopt;
}

std::optional<std::string> graphFault(const GraphPayload& graph) {
  for (const auto& entity : graph.entities) {
    if (auto fault = nulFault(entity.name, "an entity name")) return fault;
    if (auto fault = nulFault(entity.kind, "an entity kind")) return fault;
  }
  for (const auto& relation : graph.relationships) {
    for (const auto* part : {&relation.subject, &relation.predicate, &relation.object}) {
      if (auto fault = nulFault(*part, "a relationship")) return fault;
    }
    if (relation.embedding) {
      if (auto fault = vectorFault(*relation.embedding, "a relationship's vector")) return fault;
    }
    if (relation.predicateEmbedding) {
      if (auto fault = vectorFault(*relation.predicateEmbedding, "a predicate's vector")) return fault;
    }
  }
  return std::nullopt;
}

std::size_t removeUnkeepableGraphFacts(GraphPayload& graph) {
  std::size_t changed = std::erase_if(graph.entities, [](const EntityIn& entity) {
    return nulFault(entity.name, "").has_value() || nulFault(entity.kind, "").has_value();
  });
  changed += std::erase_if(graph.relationships, [](const RelationIn& relation) {
    return nulFault(relation.subject, "").has_value() || nulFault(relation.predicate, "").has_value() ||
           nulFault(relation.object, "").has_value();
  });
  for (auto& relation : graph.relationships) {
    for (auto* vector : {&relation.embedding, &relation.predicateEmbedding}) {
      if (*vector && vectorFault(**vector, "")) {
        vector->reset();
        ++changed;
      }
    }
  }
  return changed;
}

std::optional<std::string> itemFault(const BatchPutItem& item, const FilingLimits& limits) {
  if (auto fault = DocumentFiles::documentIdFault(item.id)) return "its id " + *fault;
  if (auto fault = textsFault(item.texts, limits)) return fault;
  if (item.name) {
    if (auto fault = nulFault(*item.name, "its name")) return fault;
  }
  if (auto fault = graphFault(item.graph)) return fault;
  for (const auto& data : item.data) {
    const auto vector = data.embedding.values();
    if (!vector) continue;  // not Base64 of floats: the store leaves that partition out
    if (auto fault = vectorFault(*vector, "the vector of text " + std::to_string(data.index))) return fault;
  }
  return std::nullopt;
}

std::optional<std::string> requestFault(const DatabaseRequest& request) {
  if (auto fault = nulFault(request.ownerId, "the owner id")) return fault;
  if (!request.group) return std::nullopt;
  const Group& group = *request.group;
  if (auto fault = nulFault(group.id, "the group id")) return fault;
  if (auto fault = nulFault(group.label, "the group label")) return fault;
  if (auto fault = nulFault(group.ownerId, "the group's owner id")) return fault;
  if (group.metadata) {
    if (group.metadata->description) {
      if (auto fault = nulFault(*group.metadata->description, "the group description")) return fault;
    }
    for (const auto& tag : group.metadata->tags) {
      if (auto fault = nulFault(tag, "a group tag")) return fault;
    }
  }
  return std::nullopt;
}

}  // namespace lattix
