// What retrieval gives a chat turn or the search route: the retrieved
// partitions (de-duplicated, nearest first), their texts, references to
// their documents, their scores, the graph trace of the search and the
// steering adjustments (none: the memory nodes do all ranking), the
// royalty contribution of the partitions; and the
// query expansion, which runs in memory-node-only mode and adds no
// variants. Values.
#pragma once

#include "Quib/core/CoreRecords.h"
#include "Quib/core/Orlanza.h"
#include "Quib/core/QuibRequest.h"
#include "Quib/varo/VaroRecords.h"

#include <optional>
#include <string>
#include <vector>

namespace quib {

struct SearchChatResult {
  std::vector<std::string> context;
  std::vector<OrlanzaAdjustment> adjustments;
  std::vector<DocumentReference> references;
  std::vector<Partition> partitions;
  std::optional<GraphTrace> trace;
  std::vector<RetrievedPartition> retrieved;
  // The royalty split of the retrieved partitions (unpriced); absent when
  // nothing was searched.
  std::optional<Varo::Contribution> contribution;
};

struct QueryExpansion {
  std::string query;
  std::vector<std::string> variants;
};

}  // namespace quib
