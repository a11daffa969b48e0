// Turns a language model's free-text answer into a graph payload.
//
// The answer is expected to hold one JSON object {"entities": [...],
// "relationships": [...]}, possibly wrapped in prose or a code fence. The
// parser takes the text from the first "{" to the last "}", decodes it
// leniently (a malformed element is dropped, the rest kept), trims names,
// normalises kinds against the allowed kinds, rewrites predicates through
// the aliases, drops duplicates and relations whose ends name no kept
// entity, and keeps at most min(maxEntities, 12) entities and
// min(maxRelationships, 15) relations; a limit of zero or below keeps none.
// Pure: no state, no logging; safe from any thread.
#pragma once

#include "Lattix/graph/GraphPayload.h"
#include "Lattix/policy/ExtractionPolicy.h"

#include <optional>
#include <stdexcept>
#include <string_view>

namespace lattix {

class GraphExtractionParser {
 public:
  // The answer holds no usable JSON object. what() is the case's name.
  class ParseError : public std::runtime_error {
   public:
    enum class Kind {
      noJSONObject,  // no "{", no "}", or the first "{" not before the last "}"
      decodeFailed,  // the text between them is not JSON of the accepted shape
    };

    explicit ParseError(Kind kind);
    Kind kind() const noexcept { return kind_; }

   private:
    Kind kind_;
  };

  static constexpr std::int64_t entityLimit = 12;
  static constexpr std::int64_t relationshipLimit = 15;

  // The payload of `answer` under `policy`, or under the store's current
  // policy when none is given. Throws ParseError. An object with nothing
  // usable gives an empty payload.
  static GraphPayload parse(std::string_view answer, const std::optional<ExtractionPolicy>& policy = std::nullopt);
};

}  // namespace lattix
