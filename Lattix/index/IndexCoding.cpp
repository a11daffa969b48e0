// The state-file forms of the quantiser, the partition index and the
// partition records (binary property lists).
#include "Lattix/index/MediaTypeCodec.h"
#include "Lattix/index/PartitionData.h"
#include "Lattix/index/PartitionIndex.h"
#include "Lattix/index/PartitionQuantizer.h"
#include "platform/plist/Plist.h"

namespace lattix {

void PartitionQuantizer::encode(platform::plist::Encoder& out) const {
  auto object = out.object();
  object.field("numSubvectors", numSubvectors_).field("codebookSize", codebookSize_);
  auto positions = object.member("codebooks").array();
  for (std::size_t m = 0; m < positionCount(); ++m) {
    auto centroids = positions.next().array();
    for (std::size_t c = 0; c < centroidCount(m); ++c) {
      auto components = centroids.next().array();
      for (const float x : centroid(m, c)) components.element(x);
    }
  }
  object.field("adaptiveThreshold", adaptiveThreshold_);
  if (isTrained()) object.field("dimension", static_cast<std::int64_t>(dimension_));
}

PartitionQuantizer PartitionQuantizer::decode(const platform::plist::Decoder& in) {
  const auto object = in.object();
  return fromCodebooks(object.required<std::int64_t>("numSubvectors"), object.required<std::int64_t>("codebookSize"),
                       object.required<std::vector<std::vector<std::vector<float>>>>("codebooks"),
                       object.optional<float>("adaptiveThreshold"), object.optional<std::int64_t>("dimension"));
}

void PartitionSlot::encode(platform::plist::Encoder& out) const {
  out.object().field("id", id).field("documentId", documentId).field("compressedEmbedding", compressedEmbedding);
}

PartitionSlot PartitionSlot::decode(const platform::plist::Decoder& in) {
  const auto object = in.object();
  return {object.required<std::string>("id"), object.required<std::string>("documentId"),
          object.optional<std::vector<std::uint16_t>>("compressedEmbedding")};
}

void PartitionIndex::encode(platform::plist::Encoder& out) const {
  out.object().field("pq", pq_).field("slots", slots()).field("entity_ids", entityIds_).field("metadata", metadata_);
}

PartitionIndex PartitionIndex::decode(const platform::plist::Decoder& in) {
  const auto object = in.object();
  return fromStored(object.required<PartitionQuantizer>("pq"), object.required<std::vector<PartitionSlot>>("slots"),
                    object.required<std::vector<std::string>>("entity_ids"),
                    object.optional<std::vector<std::byte>>("metadata"));
}

void PartitionData::encode(platform::plist::Encoder& out) const {
  out.object()
      .field("id", id)
      .field("url", url)
      .field("ownerId", ownerId)
      .field("data", data)
      .field("embedding", embedding)
      .field("media_type", mediaType);
}

PartitionData PartitionData::decode(const platform::plist::Decoder& in) {
  const auto object = in.object();
  PartitionData record;
  record.id = object.required<std::string>("id");
  record.url = object.required<std::string>("url");
  record.ownerId = object.required<std::string>("ownerId");
  record.data = object.required<std::string>("data");
  record.embedding = object.optional<std::vector<std::byte>>("embedding");
  record.mediaType = object.required<MediaType>("media_type");
  return record;
}

}  // namespace lattix
