// One document of a batch index write: its id, text pieces in order, tags
// (and optionally their embedding), media kind, an optional update record,
// display name and opaque metadata forwarded to the memory node. A value,
// copied into the write job.
#pragma once

#include "Quib/core/CoreRecords.h"
#include "Quib/core/QuibRequest.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quib {

struct BatchPutItem {
  std::string id;
  std::vector<std::string> texts;
  std::vector<std::string> tags;
  std::optional<std::vector<float>> tagsEmbedding;
  MediaType mediaType = MediaType::text;
  std::optional<QuibUpdate> update;
  std::optional<std::string> name;
  std::optional<std::vector<std::byte>> metadata;
};

}  // namespace quib
