// The plain value records with which the chat service's core describes what
// retrieval works on: a document, one retrievable passage of it (partition),
// the citation of a retrieved passage, a group of documents with its access
// and metadata, the retrieval and earnings statistics of one document, and
// the media kind of a passage.
//
// Every record codes itself to and from JSON (API bodies, dates as ISO-8601
// text, bytes as Base64) and property lists (state files, dates and data
// native) under the snake_case keys below, in this order. Unknown keys are
// ignored; a missing required key or a value of the wrong type fails with
// the coder's error; an absent optional is left out when writing. Values,
// free to copy between threads.
#pragma once

#include "Quib/core/Access.h"
#include "platform/time/Timestamp.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quib {

enum class MediaType { text, image };

template <>
struct RawStrings<MediaType> {
  static constexpr std::string_view typeName = "MediaType";
  static constexpr std::array<std::pair<MediaType, std::string_view>, 2> values{{
      {MediaType::text, "text"},
      {MediaType::image, "image"},
  }};
};

}  // namespace quib

QUIB_RAW_STRING_CODING(quib::MediaType)

namespace quib {

#define QUIB_RECORD_CODING(Record)                         \
  void encode(platform::json::Encoder& out) const;         \
  void encode(platform::plist::Encoder& out) const;        \
  static Record decode(const platform::json::Decoder& in); \
  static Record decode(const platform::plist::Decoder& in);

// A document known to the service. "created_at" absent on reading gives the
// time of reading; "url" must be a URI reference.
struct Document {
  std::string id;
  std::string url;
  std::string ownerId;
  platform::time::Timestamp createdAt = std::chrono::system_clock::now();

  QUIB_RECORD_CODING(Document)
};

// One retrievable passage of a document. The owner id is lower-cased on
// reading; "media_type" absent reads as text.
struct Partition {
  std::string id;
  std::string documentId;
  std::string url;
  std::vector<float> embedding;
  std::optional<std::vector<std::uint16_t>> compressedEmbedding;
  MediaType mediaType = MediaType::text;
  std::string text;
  std::string ownerId;
  std::optional<std::vector<std::byte>> metadata;

  QUIB_RECORD_CODING(Partition)
};

// The citation of one retrieved partition.
struct DocumentReference {
  std::string id;
  std::string partitionId;
  std::string ownerId;
  std::optional<std::string> lattixId;
  std::optional<std::int64_t> shardIndex;

  QUIB_RECORD_CODING(DocumentReference)
};

// A group of one owner's documents.
struct Group {
  struct Metadata {
    std::optional<std::string> description;
    std::vector<std::string> tags;

    QUIB_RECORD_CODING(Metadata)
  };

  std::string id;
  std::string label;
  std::string ownerId;
  std::vector<Document> documents;
  std::optional<Access> access;
  std::optional<double> totalEarnings;
  std::optional<Metadata> metadata;

  QUIB_RECORD_CODING(Group)
};

// What the owner registry keeps per document about retrieval, sentiment and
// earnings.
struct DocumentStats {
  struct PartitionSentiment {
    std::int64_t retrievalCount = 0;
    double sentimentSum = 0;
    std::optional<platform::time::Timestamp> lastRetrieved;

    QUIB_RECORD_CODING(PartitionSentiment)
  };

  std::string id;
  double totalEarned = 0;
  std::int64_t retrievalCount = 0;
  double sentimentSum = 0;
  std::optional<platform::time::Timestamp> lastRetrieved;
  std::map<std::string, std::int64_t> partitionRetrievalCount;
  std::map<std::string, PartitionSentiment> partitionSentiments;

  // The record of a document that has none yet: zero figures, empty maps.
  static DocumentStats fresh(std::string documentId);

  QUIB_RECORD_CODING(DocumentStats)
};

#undef QUIB_RECORD_CODING

}  // namespace quib
