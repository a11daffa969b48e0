// Usage statistics of one document (retrieval, sentiment, earnings), kept
// under the document's id in the registries of both services: the memory
// node stores them with its registry, the chat service with its owner
// registry. Plain value.
//
// Keys "id", "total_earned", "retrieval_count", "sentiment_sum",
// "last_retrieved" (left out when absent), "partition_retrieval_count",
// "partition_sentiments" (both always written, both required).
#pragma once

#include "platform/json/CodecFwd.h"
#include "platform/plist/CodecFwd.h"
#include "platform/time/Timestamp.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace kyr {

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

  // The record a document starts with: zero figures, empty maps.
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

}  // namespace kyr
