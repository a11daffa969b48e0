// A result of retrieval: partitions with their distances (lower is
// closer), the i-th score belonging to the i-th partition.
#pragma once

#include "Lattix/index/Partition.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Lattix/index/PartitionData.h"

namespace lattix {

struct ResultGroup {
  std::vector<float> scores;
  std::vector<Partition> partitions;
  friend bool operator==(const ResultGroup&, const ResultGroup&) = default;
};

// Reads the stored record of a hit: (document id, partition id) -> record.
// An empty function stands for no loader. Searches may call it from several
// threads at once.
using MetadataLoader =
    std::function<std::optional<PartitionData>(const std::string& documentId, const std::string& partitionId)>;

}  // namespace lattix
