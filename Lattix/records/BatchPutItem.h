// One document to file with the batch put: its id, one embedding per
// partition candidate with the texts beside them, its graph facts, and what
// travels with the filing (an update, a display name, opaque metadata,
// per-position partition overrides, the filing-sequence stamp). Plain value.
#pragma once

#include "Lattix/graph/GraphPayload.h"
#include "Lattix/index/MediaType.h"
#include "Lattix/records/EmbeddingData.h"
#include "Lattix/records/DatabaseUpdate.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lattix {

struct BatchPutItem {
  // The override for the partition at the same position of `data`.
  struct PartitionOverride {
    std::optional<std::string> url;  // instead of the document file's URL
    bool keepEmbedding = false;      // keep the raw embedding in the partition data
  };

  std::string id;
  std::vector<EmbeddingData> data;
  std::vector<std::string> texts;  // matched to `data` by position
  GraphPayload graph;
  bool needsExtraction = false;
  MediaType mediaType = MediaType::text;
  std::optional<DatabaseUpdate> update;
  std::optional<std::string> name;
  std::optional<std::vector<std::byte>> metadata;
  std::optional<std::vector<PartitionOverride>> partitions;
  std::uint64_t sequence = 0;  // filing order; 0 means unsequenced
};

}  // namespace lattix
