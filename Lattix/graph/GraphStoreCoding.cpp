// The graph's state-file form, a binary property list.
#include "Lattix/graph/GraphStore.h"

#include "platform/plist/Plist.h"

namespace lattix {

void Entity::encode(platform::plist::Encoder& out) const {
  out.object()
      .field("id", id)
      .field("name", name)
      .field("kind", kind)
      .field("documentIds", documentIds)
      .field("mentionCount", mentionCount);
}

Entity Entity::decode(const platform::plist::Decoder& in) {
  const auto object = in.object();
  return {object.required<std::string>("id"), object.required<std::string>("name"),
          object.required<std::string>("kind"), object.required<IdSet>("documentIds"),
          object.required<std::int64_t>("mentionCount")};
}

void Relationship::encode(platform::plist::Encoder& out) const {
  out.object()
      .field("id", id)
      .field("subjectId", subjectId)
      .field("predicate", predicate)
      .field("objectId", objectId)
      .field("embedding", embedding)
      .field("documentIds", documentIds)
      .field("weight", weight);
}

Relationship Relationship::decode(const platform::plist::Decoder& in) {
  const auto object = in.object();
  return {object.required<std::string>("id"),
          object.required<std::string>("subjectId"),
          object.required<std::string>("predicate"),
          object.required<std::string>("objectId"),
          object.optional<std::vector<float>>("embedding"),
          object.required<IdSet>("documentIds"),
          object.required<std::int64_t>("weight")};
}

void Predicate::encode(platform::plist::Encoder& out) const {
  out.object()
      .field("id", id)
      .field("name", name)
      .field("embedding", embedding)
      .field("relationshipCount", relationshipCount);
}

Predicate Predicate::decode(const platform::plist::Decoder& in) {
  const auto object = in.object();
  return {object.required<std::string>("id"), object.required<std::string>("name"),
          object.optional<std::vector<float>>("embedding"), object.required<std::int64_t>("relationshipCount")};
}

void GraphStore::encode(platform::plist::Encoder& out) const {
  out.object().field("entities", entities()).field("relationships", relationships()).field("predicates", predicates());
}

GraphStore GraphStore::decode(const platform::plist::Decoder& in) {
  const auto object = in.object();
  return fromFacts(object.required<EntityMap>("entities"), object.required<RelationshipMap>("relationships"),
                   object.required<PredicateMap>("predicates"));
}

}  // namespace lattix
