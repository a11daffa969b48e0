// What the types of a stored source file are for: the extraction model is
// asked, for each type the file declares, the end goal that type serves;
// every goal becomes an entity of kind "goal", linked from the type by
// "serves" and from each project of the document by "pursues". Goals the
// graph already knows are shown to the model so that one goal is written
// one way across files and projects.
//
// Stateless; may run on any thread. The model call goes through the
// extractor given (the service's graph extractor gate).
#pragma once

#include "Lattix/graph/GraphStore.h"
#include "Lattix/providers/extraction/GraphExtracting.h"
#include "Lattix/records/BatchPutItem.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lattix {

class CodeRelationEnrichment {
 public:
  CodeRelationEnrichment() = delete;

  // A declared type: the short name shown to the model and the entity's
  // full name.
  struct TypePair {
    std::string display;
    std::string entity;
    friend bool operator==(const TypePair&, const TypePair&) = default;
  };

  // Entity kinds (lower-cased) that count as declared types.
  static const std::set<std::string>& typeKinds();
  // The model's instructions: two lines, 650 bytes.
  static const std::string& instructions();

  static constexpr std::size_t maxTypes = 12;
  static constexpr std::size_t knownGoalLimit = 24;
  static constexpr std::size_t maxCodeCharacters = 3000;
  static constexpr std::int64_t maxTokens = 400;

  // The item's graph with goal entities and "serves"/"pursues" relations
  // added, or nothing when the item declares no type, the model fails (a
  // warning is logged), gives no answer, or names no usable goal.
  static std::optional<GraphPayload> relate(const BatchPutItem& item, GraphExtracting& extractor,
                                            const GraphStore* existingGraph, spdlog::logger& logger);

  // The declared types of `payload`, at most 12: entities of a type kind
  // that a "declares" relation points to (every type entity when the
  // payload has no "declares" relation), shown by the part of their name
  // after the first colon, each short name once.
  static std::vector<TypePair> types(const GraphPayload& payload);
  // Names of the graph's goals, those sharing the most words with `text`
  // first, then the most mentioned, then by name; at most `limit`.
  static std::vector<std::string> goals(const GraphStore* graph, std::string_view text, std::size_t limit);
  // The model's input: the types, the known goals (when there are any) and
  // the code.
  static std::string input(const std::vector<std::string>& types, const std::vector<std::string>& goals,
                           std::string_view code);
  // `text` as a goal name: lower-cased words without punctuation at their
  // ends, joined by single blanks; nothing for no words or more than eight.
  static std::optional<std::string> goal(std::string_view text);
  // The goals of the model's reply for the listed types; empty when the
  // reply holds no {"goals": [objects]} between its first "{" and last "}".
  static GraphPayload parse(std::string_view reply, const std::vector<TypePair>& types,
                            const std::vector<std::string>& projects);
  // `base` with the added entities it does not hold yet (same name and
  // kind) and all added relations.
  static GraphPayload merged(GraphPayload base, const GraphPayload& adding);
};

}  // namespace lattix
