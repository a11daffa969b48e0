// The stored record of one partition of a document: its text, source URL,
// owner, media type and optionally its raw embedding. A document's
// partition-data file ("documents/<shard>/<id>-parts") holds an array of
// them in partition order; searches read them back to fill in their hits.
// Plain value.
#pragma once

#include "Lattix/index/MediaType.h"
#include "platform/plist/CodecFwd.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace lattix {

struct PartitionData {
  std::string id;
  std::string url;
  MediaType mediaType = MediaType::text;
  std::string data;  // the partition's text
  std::string ownerId;
  // 32-bit floats in the machine's (little-endian) byte order, no header.
  std::optional<std::vector<std::byte>> embedding;

  // The embedding as floats: nothing without an embedding or when its
  // length is not a multiple of 4; empty for an empty embedding.
  std::optional<std::vector<float>> embeddingFloats() const;

  // Keys "id", "url", "ownerId", "data", "embedding" (when present) and
  // "media_type"; any media type but the three raw values fails decoding.
  void encode(platform::plist::Encoder& out) const;
  static PartitionData decode(const platform::plist::Decoder& in);

  friend bool operator==(const PartitionData&, const PartitionData&) = default;
};

}  // namespace lattix
