// The registry's state-file form.
#include "Lattix/registry/LattixRegistry.h"

#include "platform/plist/Plist.h"

template <>
struct platform::plist::Codec<lattix::LattixRegistry::Owner> {
  static void encode(Encoder& out, const lattix::LattixRegistry::Owner& owner) { out.object().field("id", owner.id); }
  static lattix::LattixRegistry::Owner decode(const Decoder& in) { return {in.object().required<std::string>("id")}; }
};

namespace lattix {
namespace {

using platform::plist::Decoder;
using platform::plist::Encoder;
using Owner = LattixRegistry::Owner;

// A map keyed by an owner: owner, value, owner, value, …
template <class Value>
void writeOwnerKeyed(Encoder out, const std::map<Owner, Value>& values) {
  auto array = out.array();
  for (const auto& [owner, value] : values) array.element(owner).element(value);
}

template <class Value>
std::map<Owner, Value> readOwnerKeyed(const Decoder& in) {
  auto array = in.array();
  if (array.size() % 2 != 0) in.failCorrupted("Expected an even number of owner keys and values.");
  std::map<Owner, Value> values;
  for (std::size_t i = 0; i < array.size(); i += 2) {
    values.insert_or_assign(array.element<Owner>(i), array.element<Value>(i + 1));
  }
  return values;
}

}  // namespace

void LattixRegistry::encode(Encoder& out) const {
  auto object = out.object();
  writeOwnerKeyed(object.member("ownersDocuments"), *ownersDocuments);
  object.field("documentOwners", *documentOwners)
      .field("documentGroups", *documentGroups)
      .field("ownerDocumentGroup", *ownerDocumentGroup);
  writeOwnerKeyed(object.member("ownersGroups"), *ownersGroups);
  object.field("groupOwners", *groupOwners)
      .field("groups", *groups)
      .field("documentAccess", *documentAccess)
      .field("groupAccess", *groupAccess)
      .field("availableDocumentIds", *availableDocumentIds)
      .field("availableGroupIds", *availableGroupIds)
      .field("documentStats", *documentStats)
      .field("documentLanes", *documentLanes)
      .field("laneDocuments", *laneDocuments)
      .field("groupLanes", *groupLanes)
      .field("laneGroups", *laneGroups);
}

LattixRegistry LattixRegistry::decode(const Decoder& in) {
  auto object = in.object();
  LattixRegistry registry;
  registry.ownersDocuments = CopyOnWrite(readOwnerKeyed<IdList>(object.member("ownersDocuments")));
  registry.documentOwners =
      CopyOnWrite(object.required<std::map<std::string, std::set<Owner>>>("documentOwners"));
  registry.documentGroups = CopyOnWrite(object.required<std::map<std::string, IdSet>>("documentGroups"));
  registry.ownerDocumentGroup = CopyOnWrite(
      object.required<std::map<std::string, std::map<std::string, std::string>>>("ownerDocumentGroup"));
  registry.ownersGroups = CopyOnWrite(readOwnerKeyed<std::vector<Group>>(object.member("ownersGroups")));
  registry.groupOwners = CopyOnWrite(object.required<std::map<std::string, Owner>>("groupOwners"));
  registry.groups = CopyOnWrite(object.required<std::map<std::string, IdList>>("groups"));
  registry.documentAccess = CopyOnWrite(object.required<std::map<std::string, Access>>("documentAccess"));
  registry.groupAccess = CopyOnWrite(object.required<std::map<std::string, Access>>("groupAccess"));
  registry.availableDocumentIds = CopyOnWrite(object.required<IdSet>("availableDocumentIds"));
  registry.availableGroupIds = CopyOnWrite(object.required<IdSet>("availableGroupIds"));
  registry.documentStats = CopyOnWrite(object.required<std::map<std::string, DocumentStats>>("documentStats"));
  registry.documentLanes = CopyOnWrite(object.required<std::map<std::string, kyr::LaneID>>("documentLanes"));
  registry.laneDocuments = CopyOnWrite(object.required<std::map<kyr::LaneID, IdSet>>("laneDocuments"));
  registry.groupLanes = CopyOnWrite(object.required<std::map<std::string, kyr::LaneID>>("groupLanes"));
  registry.laneGroups = CopyOnWrite(object.required<std::map<kyr::LaneID, IdSet>>("laneGroups"));
  return registry;
}

}  // namespace lattix
