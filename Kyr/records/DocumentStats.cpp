#include "Kyr/records/DocumentStats.h"

#include "platform/json/Json.h"
#include "platform/plist/Plist.h"

namespace kyr {
namespace {

template <class Out>
void write(const DocumentStats::PartitionSentiment& sentiment, Out& out) {
  out.object()
      .field("retrieval_count", sentiment.retrievalCount)
      .field("sentiment_sum", sentiment.sentimentSum)
      .field("last_retrieved", sentiment.lastRetrieved);
}

template <class In>
DocumentStats::PartitionSentiment readSentiment(const In& in) {
  auto object = in.object();
  return {object.template required<std::int64_t>("retrieval_count"),
          object.template required<double>("sentiment_sum"),
          object.template optional<platform::time::Timestamp>("last_retrieved")};
}

template <class Out>
void write(const DocumentStats& stats, Out& out) {
  out.object()
      .field("id", stats.id)
      .field("total_earned", stats.totalEarned)
      .field("retrieval_count", stats.retrievalCount)
      .field("sentiment_sum", stats.sentimentSum)
      .field("last_retrieved", stats.lastRetrieved)
      .field("partition_retrieval_count", stats.partitionRetrievalCount)
      .field("partition_sentiments", stats.partitionSentiments);
}

template <class In>
DocumentStats readStats(const In& in) {
  auto object = in.object();
  return {object.template required<std::string>("id"),
          object.template required<double>("total_earned"),
          object.template required<std::int64_t>("retrieval_count"),
          object.template required<double>("sentiment_sum"),
          object.template optional<platform::time::Timestamp>("last_retrieved"),
          object.template required<std::map<std::string, std::int64_t>>("partition_retrieval_count"),
          object.template required<std::map<std::string, DocumentStats::PartitionSentiment>>(
              "partition_sentiments")};
}

}  // namespace

void DocumentStats::PartitionSentiment::encode(platform::json::Encoder& out) const { write(*this, out); }
void DocumentStats::PartitionSentiment::encode(platform::plist::Encoder& out) const { write(*this, out); }
DocumentStats::PartitionSentiment DocumentStats::PartitionSentiment::decode(const platform::json::Decoder& in) {
  return readSentiment(in);
}
DocumentStats::PartitionSentiment DocumentStats::PartitionSentiment::decode(const platform::plist::Decoder& in) {
  return readSentiment(in);
}

void DocumentStats::encode(platform::json::Encoder& out) const { write(*this, out); }
void DocumentStats::encode(platform::plist::Encoder& out) const { write(*this, out); }
DocumentStats DocumentStats::decode(const platform::json::Decoder& in) { return readStats(in); }
DocumentStats DocumentStats::decode(const platform::plist::Decoder& in) { return readStats(in); }

}  // namespace kyr
