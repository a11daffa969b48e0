#include "Lattix/records/DocumentReference.h"

#include "platform/json/Json.h"

namespace lattix {

void DocumentReference::encode(platform::json::Encoder& out) const {
  out.object()
      .field("id", id)
      .field("partition_id", partitionId)
      .field("owner_id", ownerId)
      .field("lattix_id", lattixId)
      .field("shard_index", shardIndex);
}

DocumentReference DocumentReference::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("id"), object.required<std::string>("partition_id"),
          object.required<std::string>("owner_id"), object.optional<std::string>("lattix_id"),
          object.optional<std::int64_t>("shard_index")};
}

}  // namespace lattix
