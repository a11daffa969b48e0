// Usage statistics of one document, kept in the registry under the
// document's id. The store creates them with zero totals and never changes
// them; they are stored and restored with the registry. Plain value.
//
// Keys "id", "total_earned", "retrieval_count", "sentiment_sum",
// "last_retrieved" (left out when absent), "partition_retrieval_count",
// "partition_sentiments" (both always written, both required).
#pragma once

#include "Lattix/store/records/CodingSupport.h"
#include "platform/time/Timestamp.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace lattix {

struct DocumentStats {
  struct PartitionSentiment {
    std::int64_t retrievalCount = 0;
    double sentimentSum = 0;
    std::optional<platform::time::Timestamp> lastRetrieved;

    void encode(platform::json::Encoder& out) const;
    void encode(platform::plist::Encoder& out) const;
    static PartitionSentiment decode(const platform::json::Decoder& in);
    static PartitionSentiment decode(const platform::plist::Decoder& in);
  };

  std::string id;
  double totalEarned = 0;
  std::int64_t retrievalCount = 0;
  double sentimentSum = 0;
  std::optional<platform::time::Timestamp> lastRetrieved;
  std::map<std::string, std::int64_t> partitionRetrievalCount;
  std::map<std::string, PartitionSentiment> partitionSentiments;

  // The record a newly registered document starts with.
  static DocumentStats empty(std::string documentId) {
    DocumentStats stats;
    stats.id = std::move(documentId);
    return stats;
  }

  void encode(platform::json::Encoder& out) const;
  void encode(platform::plist::Encoder& out) const;
  static DocumentStats decode(const platform::json::Decoder& in);
  static DocumentStats decode(const platform::plist::Decoder& in);
};

}  // namespace lattix
