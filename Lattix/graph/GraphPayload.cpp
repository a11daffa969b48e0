#include "Lattix/graph/GraphPayload.h"

#include "platform/json/Json.h"

namespace lattix {

void EntityIn::encode(platform::json::Encoder& out) const { out.object().field("name", name).field("kind", kind); }

EntityIn EntityIn::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("name"), object.required<std::string>("kind")};
}

void RelationIn::encode(platform::json::Encoder& out) const {
  out.object()
      .field("subject", subject)
      .field("predicate", predicate)
      .field("object", object)
      .field("embedding", embedding)
      .field("predicateEmbedding", predicateEmbedding);
}

RelationIn RelationIn::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("subject"), object.required<std::string>("predicate"),
          object.required<std::string>("object"), object.optional<std::vector<float>>("embedding"),
          object.optional<std::vector<float>>("predicateEmbedding")};
}

void GraphPayload::encode(platform::json::Encoder& out) const {
  out.object().field("entities", entities).field("relationships", relationships);
}

GraphPayload GraphPayload::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::vector<EntityIn>>("entities"),
          object.required<std::vector<RelationIn>>("relationships")};
}

}  // namespace lattix
