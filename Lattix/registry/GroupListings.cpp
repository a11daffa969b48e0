#include "Lattix/registry/GroupListings.h"

namespace lattix {
namespace {

using Owner = LattixRegistry::Owner;

bool visibleUnderOwnLane(const LattixRegistry& registry, const std::string& groupId, const kyr::LaneID& lane) {
  const auto own = registry.groupsInLane(lane);
  return !own || own->contains(groupId);
}

const std::vector<Group>* recordsOf(const LattixRegistry& registry, const std::string& ownerId) {
  const auto found = registry.ownersGroups->find(Owner{ownerId});
  return found == registry.ownersGroups->end() ? nullptr : &found->second;
}

}  // namespace

std::optional<Group> GroupListings::buildGroup(const Group& entry, const LattixRegistry& registry,
                                               const DocumentLookup& lookup) {
  const auto owner = registry.groupOwners->find(entry.id);
  if (owner == registry.groupOwners->end()) return std::nullopt;
  Group built{entry.id, entry.label, owner->second.id, {}, std::nullopt, registry.totalEarnings(entry.id), entry.metadata};
  if (auto list = registry.groups->find(entry.id); list != registry.groups->end()) {
    for (const auto& id : list->second) {
      if (auto document = lookup(id)) built.documents.push_back(std::move(*document));
    }
  }
  if (auto access = registry.groupAccess->find(entry.id); access != registry.groupAccess->end()) {
    built.access = access->second;
  }
  return built;
}

std::vector<Group> GroupListings::groups(const LattixRegistry& registry, const std::string& ownerId,
                                         const kyr::LaneID& lane, bool shared,
                                         const std::set<kyr::LaneID>& sharedLanes, const DocumentLookup& lookup) {
  std::vector<Group> built;
  const auto* records = recordsOf(registry, ownerId);
  if (!records) return built;
  for (const auto& entry : *records) {
    const bool visible = shared ? registry.isGroupVisible(entry.id, lane, sharedLanes)
                                : visibleUnderOwnLane(registry, entry.id, lane);
    if (!visible || entry.ownerId != ownerId) continue;
    if (auto group = buildGroup(entry, registry, lookup)) built.push_back(std::move(*group));
  }
  return built;
}

std::vector<Group> GroupListings::availableGroups(const LattixRegistry& registry, const kyr::LaneID& lane,
                                                  const std::set<kyr::LaneID>& sharedLanes,
                                                  const DocumentLookup& lookup) {
  std::vector<Group> built;
  for (const auto& groupId : *registry.availableGroupIds) {
    if (!registry.isGroupVisible(groupId, lane, sharedLanes)) continue;
    const auto owner = registry.groupOwners->find(groupId);
    if (owner == registry.groupOwners->end()) continue;
    const auto* records = recordsOf(registry, owner->second.id);
    if (!records) continue;
    for (const auto& entry : *records) {
      if (entry.id != groupId) continue;
      if (auto group = buildGroup(entry, registry, lookup)) built.push_back(std::move(*group));
      break;
    }
  }
  return built;
}

std::vector<Group> GroupListings::groupEntries(const LattixRegistry& registry, const std::string& ownerId,
                                               const kyr::LaneID& lane, const std::set<kyr::LaneID>& sharedLanes) {
  std::vector<Group> entries;
  const auto* records = recordsOf(registry, ownerId);
  if (!records) return entries;
  for (const auto& entry : *records) {
    if (entry.ownerId == ownerId && registry.isGroupVisible(entry.id, lane, sharedLanes)) entries.push_back(entry);
  }
  return entries;
}

std::vector<Group> GroupListings::availableGroupEntries(const LattixRegistry& registry, const kyr::LaneID& lane,
                                                        const std::set<kyr::LaneID>& sharedLanes) {
  std::vector<Group> entries;
  for (const auto& groupId : *registry.availableGroupIds) {
    if (!registry.isGroupVisible(groupId, lane, sharedLanes)) continue;
    const auto owner = registry.groupOwners->find(groupId);
    if (owner == registry.groupOwners->end()) continue;
    const auto* records = recordsOf(registry, owner->second.id);
    if (!records) continue;
    // The owner's records are kept in ascending id order.
    std::size_t low = 0;
    std::size_t high = records->size();
    while (low < high) {
      const auto middle = (low + high) / 2;
      const auto& probe = (*records)[middle].id;
      if (probe == groupId) {
        entries.push_back((*records)[middle]);
        break;
      }
      if (probe < groupId) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
  }
  return entries;
}

}  // namespace lattix
