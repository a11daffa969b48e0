#include "Lattix/http/records/ExtractorStatus.h"

#include "platform/json/Json.h"

namespace lattix {

void NodeGPU::encode(platform::json::Encoder& out) const {
  out.object().field("activeBytes", activeBytes).field("cacheBytes", cacheBytes).field("peakBytes", peakBytes);
}

NodeGPU NodeGPU::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return NodeGPU{object.required<std::int64_t>("activeBytes"), object.required<std::int64_t>("cacheBytes"),
                 object.required<std::int64_t>("peakBytes")};
}

void ExtractorStatus::encode(platform::json::Encoder& out) const {
  out.object()
      .field("enabled", enabled)
      .field("backend", backend)
      .field("model", model)
      .field("loaded", loaded)
      .field("reading", reading)
      .field("waiting", waiting)
      .field("yieldingTo", yieldingTo)
      .field("readings", readings)
      .field("lastReadingSeconds", lastReadingSeconds)
      .field("idleReleaseSeconds", idleReleaseSeconds)
      .field("relationsPending", relationsPending)
      .field("relationsRead", relationsRead)
      .field("relationsDropped", relationsDropped)
      .field("gpu", gpu);
}

ExtractorStatus ExtractorStatus::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  ExtractorStatus status;
  status.enabled = object.required<bool>("enabled");
  status.backend = object.required<std::string>("backend");
  status.model = object.optional<std::string>("model");
  status.loaded = object.required<bool>("loaded");
  status.reading = object.required<bool>("reading");
  status.waiting = object.required<std::int64_t>("waiting");
  status.yieldingTo = object.required<std::vector<std::string>>("yieldingTo");
  status.readings = object.required<std::int64_t>("readings");
  status.lastReadingSeconds = object.optional<double>("lastReadingSeconds");
  status.idleReleaseSeconds = object.required<std::int64_t>("idleReleaseSeconds");
  status.relationsPending = object.required<std::int64_t>("relationsPending");
  status.relationsRead = object.required<std::int64_t>("relationsRead");
  status.relationsDropped = object.required<std::int64_t>("relationsDropped");
  status.gpu = object.optional<NodeGPU>("gpu");
  return status;
}

}  // namespace lattix
