// A search hit's pointer to a partition, and the summary of a document that
// accompanies a hit. Plain values.
//
// Reference keys "id" (document id), "partition_id", "owner_id" (required),
// then, only when set, "lattix_id" and "shard_index". The store itself
// never sets the last two. A header is not coded.
#pragma once

#include "platform/json/CodecFwd.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lattix {

struct DocumentReference {
  std::string id;
  std::string partitionId;
  std::string ownerId;
  std::optional<std::string> lattixId;
  std::optional<std::int64_t> shardIndex;

  void encode(platform::json::Encoder& out) const;
  static DocumentReference decode(const platform::json::Decoder& in);
};

struct DocumentHeader {
  std::optional<std::string> name;
  std::optional<std::string> groupId;
  std::optional<std::vector<std::byte>> metadata;
  std::optional<std::string> documentURL;
  friend bool operator==(const DocumentHeader&, const DocumentHeader&) = default;
};

}  // namespace lattix
