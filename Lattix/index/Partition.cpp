#include "Lattix/index/Partition.h"

#include "Lattix/index/MediaTypeCodec.h"
#include "platform/json/Json.h"
#include "platform/unicode/CaseMapping.h"

namespace lattix {

void Partition::encode(platform::json::Encoder& out) const {
  out.object()
      .field("id", id)
      .field("document_id", documentId)
      .field("url", url)
      .field("embedding", embedding)
      .field("compressed_embedding", compressedEmbedding)
      .field("media_type", mediaType)
      .field("text", text)
      .field("owner_id", ownerId)
      .field("metadata", metadata);
}

Partition Partition::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("id"),
          object.required<std::string>("document_id"),
          object.required<std::string>("url"),
          object.required<std::vector<float>>("embedding"),
          object.optional<std::vector<std::uint16_t>>("compressed_embedding"),
          object.optional<MediaType>("media_type").value_or(MediaType::text),
          object.required<std::string>("text"),
          platform::unicode::lowercased(object.required<std::string>("owner_id")),
          object.optional<std::vector<std::byte>>("metadata")};
}

}  // namespace lattix
