// How an item's graph facts are found, by its media type: text (or none)
// gets keyword tags as "concept" entities and still wants model extraction;
// code gets its identifiers as "sym:" entities; images get nothing.
// Pure; safe from any thread.
#pragma once

#include "Lattix/graph/GraphPayload.h"
#include "Lattix/index/MediaType.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lattix {

enum class ExtractionRoute { keywords, identifiers, skip };

ExtractionRoute extractionRoute(std::optional<MediaType> mediaType);

struct RoutedEntities {
  std::vector<EntityIn> entities;
  bool needsExtraction = false;
};

// The route's entities for an item's texts; `cap` bounds the identifier
// route only.
RoutedEntities routeEntities(ExtractionRoute route, const std::vector<std::string>& texts, std::int64_t cap);

class CodeIdentifierExtractor {
 public:
  CodeIdentifierExtractor() = delete;

  // The identifier terms of the texts (joined by line feeds), each once
  // regardless of case, named "sym:" + term, kind "concept"; at most the
  // larger of `cap` and 1.
  static std::vector<EntityIn> entities(const std::vector<std::string>& texts, std::int64_t cap);
};

}  // namespace lattix
