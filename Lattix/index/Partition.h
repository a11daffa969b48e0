// One partition of a stored document as the store and the searches hand it
// around: its ids, source URL, embedding or product-quantisation codes,
// media type, text, owner and the document's metadata. Plain value.
//
// JSON keys, in order: "id", "document_id", "url", "embedding",
// "compressed_embedding", "media_type", "text", "owner_id", "metadata".
// Reading takes a missing "media_type" as text and lower-cases "owner_id"
// (owners compare lower-cased); writing keeps every field as it is.
#pragma once

#include "Lattix/index/MediaType.h"
#include "platform/json/CodecFwd.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lattix {

struct Partition {
  std::string id;
  std::string documentId;
  std::string url;
  std::vector<float> embedding;  // empty when not embedded
  std::optional<std::vector<std::uint16_t>> compressedEmbedding;
  MediaType mediaType = MediaType::text;
  std::string text;
  std::string ownerId;
  std::optional<std::vector<std::byte>> metadata;

  void encode(platform::json::Encoder& out) const;
  static Partition decode(const platform::json::Decoder& in);
  friend bool operator==(const Partition&, const Partition&) = default;
};

}  // namespace lattix
