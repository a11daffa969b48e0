// The plain value records with which the chat service's core describes what
// retrieval works on: a document, one retrievable passage of it (partition),
// the citation of a retrieved passage, a group of documents with its access
// and metadata, and the media kind of a passage; the statistics of one
// document are the stack's DocumentStats.
//
// Every record codes itself to and from JSON (API bodies, dates as ISO-8601
// text, bytes as Base64) and property lists (state files, dates and data
// native) under the snake_case keys below, in this order. Unknown keys are
// ignored; a missing required key or a value of the wrong type fails with
// the coder's error; an absent optional is left out when writing. Values,
// free to copy between threads.
#pragma once

#include "Kyr/records/DocumentStats.h"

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
// earnings: the stack's per-document statistics.
using kyr::DocumentStats;

#undef QUIB_RECORD_CODING

}  // namespace quib
