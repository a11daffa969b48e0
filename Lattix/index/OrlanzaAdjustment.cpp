#include "Lattix/index/OrlanzaAdjustment.h"

#include "platform/json/Json.h"

namespace lattix {

void OrlanzaAdjustment::Entry::encode(platform::json::Encoder& out) const {
  out.object()
      .field("partition_id", partitionId)
      .field("original_distance", originalDistance)
      .field("adjusted_distance", adjustedDistance)
      .field("threshold", threshold);
}

OrlanzaAdjustment::Entry OrlanzaAdjustment::Entry::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  Entry entry;
  entry.partitionId = object.required<std::string>("partition_id");
  entry.originalDistance = object.required<float>("original_distance");
  entry.adjustedDistance = object.required<float>("adjusted_distance");
  entry.threshold = object.required<float>("threshold");
  return entry;
}

}  // namespace lattix
